// Writes a synthetic point dataset for the benchmarks.
//
//   generate_dataset OUTPUT COUNT [DISTRIBUTION=uniform] [SEED=1] [CLUSTERS=16]
//
// Records get identifiers 1..COUNT in file order and coordinates in [0, 1]^2.
// "uniform" draws x and y uniformly; "clustered" draws Gaussian blobs around
// CLUSTERS centres (points outside the unit square are drawn again). The centre
// layout depends only on CLUSTERS, not on SEED, so an input and a training
// dataset made with different seeds share their clusters.
//
// OUTPUT ending in ".bin" selects the binary format (little-endian 8-byte
// count, then 24-byte records: uint32 id, 4 zero bytes, double x, double y);
// any other name gets text records "id x y", one per line, with shortest
// round-trip coordinates. The file is written under OUTPUT.tmp and renamed when
// complete, so an interrupted run never leaves a truncated OUTPUT behind.

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "tool_arguments.h"

namespace {

constexpr const char* kUsage =
    "Usage: generate_dataset OUTPUT COUNT [DISTRIBUTION=uniform] [SEED=1] [CLUSTERS=16]\n"
    "  OUTPUT        file to write; a name ending in \".bin\" selects the binary format\n"
    "  COUNT         number of points (0 to 4294967295)\n"
    "  DISTRIBUTION  \"uniform\" or \"clustered\"\n"
    "  SEED          unsigned 64-bit seed of the point generator\n"
    "  CLUSTERS      number of cluster centres for \"clustered\" (1 to 1000000)\n";

// Seeds the cluster layout; fixed so that every dataset with the same cluster
// count shares the same centres.
constexpr uint64_t kLayoutSeed = 0x6b6e6e6c61796f75ULL;

bool EndsWith(const std::string& value, const std::string& suffix) {
  return value.size() >= suffix.size() && value.compare(value.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Draws points of either distribution; one instance per dataset.
class PointSource {
 public:
  PointSource(bool clustered, uint64_t seed, uint64_t clusters) : clustered_(clustered), engine_(seed) {
    if (!clustered_) return;
    std::mt19937_64 layout(kLayoutSeed ^ clusters);
    std::uniform_real_distribution<double> position(0.05, 0.95);
    // Log-uniform spreads: some tight, dense blobs and some wide, sparse ones.
    std::uniform_real_distribution<double> logSigma(std::log(0.002), std::log(0.05));
    centres_.resize(clusters);
    for (Centre& centre : centres_) {
      centre.x = position(layout);
      centre.y = position(layout);
      centre.sigma = std::exp(logSigma(layout));
    }
    pick_ = std::uniform_int_distribution<size_t>(0, centres_.size() - 1);
  }

  void Next(double& x, double& y) {
    if (!clustered_) {
      x = unit_(engine_);
      y = unit_(engine_);
      return;
    }
    const Centre& centre = centres_[pick_(engine_)];
    do {
      x = centre.x + centre.sigma * normal_(engine_);
    } while (x < 0.0 || x > 1.0);
    do {
      y = centre.y + centre.sigma * normal_(engine_);
    } while (y < 0.0 || y > 1.0);
  }

 private:
  struct Centre {
    double x, y, sigma;
  };

  bool clustered_;
  std::mt19937_64 engine_;
  std::uniform_real_distribution<double> unit_{0.0, 1.0};
  std::normal_distribution<double> normal_{0.0, 1.0};
  std::vector<Centre> centres_;
  std::uniform_int_distribution<size_t> pick_;
};

// Buffered writer over a C stream; reports the first failure with the file name.
class Output {
 public:
  explicit Output(const std::string& fileName) : fileName_(fileName), buffer_(kBufferSize) {
    file_ = std::fopen(fileName.c_str(), "wb");
    if (file_ == nullptr) Fail("Cannot create '" + fileName + "': " + std::strerror(errno) + ".");
  }
  ~Output() {
    if (file_ != nullptr) std::fclose(file_);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Returns where the next `bytes` (or fewer) bytes go; Commit() then marks
  // how far they were written.
  char* Reserve(size_t bytes) {
    if (buffer_.size() - used_ < bytes) Flush();
    return buffer_.data() + used_;
  }
  void Commit(char* end) { used_ = static_cast<size_t>(end - buffer_.data()); }

  void Close() {
    Flush();
    const int status = std::fclose(file_);
    file_ = nullptr;
    if (status != 0) Fail("Cannot write '" + fileName_ + "': " + std::strerror(errno) + ".");
  }

 private:
  static constexpr size_t kBufferSize = size_t{1} << 22;

  void Flush() {
    if (used_ != 0 && std::fwrite(buffer_.data(), 1, used_, file_) != used_) {
      Fail("Cannot write '" + fileName_ + "': " + std::strerror(errno) + ".");
    }
    used_ = 0;
  }

  std::string fileName_;
  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
  size_t used_ = 0;
};

char* PutLittleEndian(char* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xff);
  return out + bytes;
}

char* PutDouble(char* out, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return PutLittleEndian(out, bits, 8);
}

void WriteBinary(Output& out, PointSource& source, uint64_t count) {
  out.Commit(PutLittleEndian(out.Reserve(8), count, 8));
  for (uint64_t id = 1; id <= count; ++id) {
    double x, y;
    source.Next(x, y);
    char* p = out.Reserve(24);
    p = PutLittleEndian(p, id, 4);
    p = PutLittleEndian(p, 0, 4);
    p = PutDouble(p, x);
    p = PutDouble(p, y);
    out.Commit(p);
  }
}

void WriteText(Output& out, PointSource& source, uint64_t count) {
  // id (10 digits) + two shortest doubles (at most 24 characters each) + separators.
  constexpr size_t kMaxRecord = 64;
  for (uint64_t id = 1; id <= count; ++id) {
    double x, y;
    source.Next(x, y);
    char* p = out.Reserve(kMaxRecord);
    char* const end = p + kMaxRecord;
    p = std::to_chars(p, end, static_cast<uint32_t>(id)).ptr;
    *p++ = ' ';
    p = std::to_chars(p, end, x).ptr;
    *p++ = ' ';
    p = std::to_chars(p, end, y).ptr;
    *p++ = '\n';
    out.Commit(p);
  }
}

void Run(int argc, char** argv) {
  if (argc < 3 || argc > 6) Fail(argc == 1 ? "" : "Expected 2 to 5 arguments.");
  const std::string fileName = argv[1];
  if (fileName.empty()) Fail("OUTPUT must not be empty.");
  const uint64_t count = ParseUnsigned(argv[2], "COUNT", 0, std::numeric_limits<uint32_t>::max());
  const std::string distribution = argc > 3 ? argv[3] : "uniform";
  if (distribution != "uniform" && distribution != "clustered") {
    Fail("DISTRIBUTION must be \"uniform\" or \"clustered\", got '" + distribution + "'.");
  }
  const uint64_t seed = argc > 4 ? ParseUnsigned(argv[4], "SEED", 0, std::numeric_limits<uint64_t>::max()) : 1;
  const uint64_t clusters = argc > 5 ? ParseUnsigned(argv[5], "CLUSTERS", 1, 1000000) : 16;

  PointSource source(distribution == "clustered", seed, clusters);
  const std::string partName = fileName + ".tmp";
  try {
    Output out(partName);
    if (EndsWith(fileName, ".bin")) {
      WriteBinary(out, source, count);
    } else {
      WriteText(out, source, count);
    }
    out.Close();
  } catch (const Failure&) {
    std::remove(partName.c_str());
    throw;
  }
  if (std::rename(partName.c_str(), fileName.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    std::remove(partName.c_str());
    Fail("Cannot rename '" + partName + "' to '" + fileName + "': " + reason + ".");
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Run(argc, argv);
  } catch (const Failure& failure) {
    if (!failure.message.empty()) std::fprintf(stderr, "generate_dataset: %s\n", failure.message.c_str());
    std::fputs(kUsage, stderr);
    return 1;
  }
  return 0;
}
