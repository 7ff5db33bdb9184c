#include "knn/dataset_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <limits>
#include <locale>
#include <sstream>

#include "knn/application_exception.h"

namespace {

std::string Quoted(const std::string& fileName) { return "'" + fileName + "'"; }

[[noreturn]] void ThrowRecordError(const std::string& fileName, uint64_t record, const std::string& what) {
  std::ostringstream message;
  message << "Dataset file " << Quoted(fileName) << ", record " << record << ": " << what;
  throw ApplicationException(message.str());
}

std::ifstream OpenDataset(const std::string& fileName) {
  // A directory opens like a file on Linux but reads as nothing.
  std::error_code error;
  std::ifstream in;
  if (!std::filesystem::is_directory(fileName, error)) in.open(fileName, std::ios::in | std::ios::binary);
  if (!in.is_open()) throw ApplicationException("Cannot open dataset file " + Quoted(fileName) + ".");
  return in;
}

[[noreturn]] void ThrowReadError(const std::string& fileName) {
  throw ApplicationException("Cannot read dataset file " + Quoted(fileName) + ".");
}

// The size of the file behind `in`, which is left at its start.
uint64_t FileSize(std::ifstream& in, const std::string& fileName) {
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size < 0) ThrowReadError(fileName);
  return static_cast<uint64_t>(size);
}

inline bool HasFiniteCoordinates(const Point& point) { return std::isfinite(point.x) && std::isfinite(point.y); }

std::string ReadWholeFile(const std::string& fileName) {
  std::ifstream in = OpenDataset(fileName);
  std::string text(static_cast<size_t>(FileSize(in, fileName)), '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) ThrowReadError(fileName);
  return text;
}

// Whitespace as the classic locale's stream extraction skips it.
inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Cuts the text into whitespace-separated tokens.
class Tokenizer {
 public:
  Tokenizer(const char* begin, const char* end) : pos_(begin), end_(end) {}

  // False at the end of the text.
  bool Next(const char*& tokenBegin, const char*& tokenEnd) {
    while (pos_ != end_ && IsSpace(*pos_)) ++pos_;
    if (pos_ == end_) return false;
    tokenBegin = pos_;
    while (pos_ != end_ && !IsSpace(*pos_)) ++pos_;
    tokenEnd = pos_;
    return true;
  }

 private:
  const char* pos_;
  const char* end_;
};

// Stream extraction accepts a leading '+'; std::from_chars does not.
inline const char* SkipPlus(const char* begin, const char* end) {
  return (end - begin > 1 && *begin == '+' && begin[1] != '-' && begin[1] != '+') ? begin + 1 : begin;
}

inline bool ParseIdentifier(const char* begin, const char* end, uint32_t& value) {
  begin = SkipPlus(begin, end);
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  return ec == std::errc() && ptr == end;
}

inline bool ParseCoordinate(const char* begin, const char* end, double& value) {
  begin = SkipPlus(begin, end);
  const auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
  if (ptr != end) return false;
  if (ec == std::errc()) return true;
  if (ec != std::errc::result_out_of_range) return false;
  // std::from_chars reports underflow and overflow alike; stream extraction
  // takes a value too small for a double as 0 and fails only on overflow.
  std::istringstream token(std::string(begin, end));
  token.imbue(std::locale::classic());
  double parsed;
  if (!(token >> parsed)) return false;
  value = parsed;
  return true;
}

}  // namespace

bool EndsWith(const std::string& value, const std::string& suffix) {
  return value.size() >= suffix.size() && value.compare(value.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::istream& operator>>(std::istream& in, Point& point) { return in >> point.id >> point.x >> point.y; }

namespace {

// Collects points and hands them to a sink in batches.
class BatchedSink {
 public:
  explicit BatchedSink(PointSink& sink) : sink_(sink) { batch_.reserve(kBatch); }
  void Add(const Point& point) {
    batch_.push_back(point);
    if (batch_.size() == kBatch) Flush();
  }
  void Flush() {
    if (!batch_.empty()) sink_.Append(batch_.data(), batch_.size());
    batch_.clear();
  }

 private:
  static constexpr size_t kBatch = 1 << 16;
  PointSink& sink_;
  std::vector<Point> batch_;
};

}  // namespace

void ReadTextDataset(const std::string& fileName, PointSink& sink) {
  const std::string text = ReadWholeFile(fileName);
  Tokenizer tokens(text.data(), text.data() + text.size());
  static const char* const kFieldNames[] = {"identifier", "x coordinate", "y coordinate"};
  BatchedSink batches(sink);
  const char* begin;
  const char* end;
  for (uint64_t record = 1;; ++record) {
    Point point{};
    for (int field = 0; field < 3; ++field) {
      if (!tokens.Next(begin, end)) {
        if (field == 0) {
          batches.Flush();
          return;
        }
        ThrowRecordError(fileName, record, std::string("cut short, the ") + kFieldNames[field] + " is missing.");
      }
      const bool ok = field == 0 ? ParseIdentifier(begin, end, point.id)
                                 : ParseCoordinate(begin, end, field == 1 ? point.x : point.y);
      if (!ok) {
        ThrowRecordError(fileName, record,
                         "'" + std::string(begin, end) + "' is not a valid " + kFieldNames[field] + ".");
      }
    }
    if (!HasFiniteCoordinates(point)) ThrowRecordError(fileName, record, "coordinate is not finite.");
    batches.Add(point);
  }
}

void ReadTextDataset(const std::string& fileName, std::vector<Point>& dataset) {
  VectorPointSink sink(dataset);
  ReadTextDataset(fileName, sink);
}

void ReadBinaryDataset(const std::string& fileName, PointSink& sink) {
  std::ifstream in = OpenDataset(fileName);
  const uint64_t size = FileSize(in, fileName);
  if (size == 0) return;
  if (size < 8) {
    throw ApplicationException("Dataset file " + Quoted(fileName) + " is too short to hold its 8-byte record count.");
  }
  uint64_t count = 0;
  if (!in.read(reinterpret_cast<char*>(&count), sizeof count)) ThrowReadError(fileName);
  const uint64_t available = (size - 8) / sizeof(Point);
  if (count > available) {
    std::ostringstream message;
    message << "Dataset file " << Quoted(fileName) << " declares " << count << " records but holds only " << available
            << ".";
    throw ApplicationException(message.str());
  }
  sink.Reserve(count);
  // Blocks of records read straight into Points: the record layout is Point's.
  constexpr uint64_t kBlock = uint64_t{1} << 20;
  std::vector<Point> block(static_cast<size_t>(std::min(count, kBlock)));
  for (uint64_t done = 0; done < count;) {
    const uint64_t records = std::min(kBlock, count - done);
    if (!in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(records * sizeof(Point)))) {
      ThrowReadError(fileName);
    }
    for (uint64_t i = 0; i < records; ++i) {
      if (!HasFiniteCoordinates(block[i])) ThrowRecordError(fileName, done + i + 1, "coordinate is not finite.");
    }
    sink.Append(block.data(), static_cast<size_t>(records));
    done += records;
  }
}

void ReadBinaryDataset(const std::string& fileName, std::vector<Point>& dataset) {
  // A failed read leaves the vector as it was.
  std::vector<Point> points;
  VectorPointSink sink(points);
  ReadBinaryDataset(fileName, sink);
  if (dataset.empty()) {
    dataset = std::move(points);
  } else {
    dataset.insert(dataset.end(), points.begin(), points.end());
  }
}

void ReadDataset(const std::string& fileName, PointSink& sink) {
  if (EndsWith(fileName, ".bin")) {
    ReadBinaryDataset(fileName, sink);
  } else {
    ReadTextDataset(fileName, sink);
  }
}

void ReadDataset(const std::string& fileName, std::vector<Point>& dataset) {
  VectorPointSink sink(dataset);
  ReadDataset(fileName, sink);
}

namespace {

[[noreturn]] void ThrowIdentifierError(const std::string& fileName, uint64_t record, uint32_t id) {
  std::ostringstream message;
  message << "Input dataset file " << Quoted(fileName) << ", record " << record << ": identifier " << id << " where "
          << record << " is expected (input identifiers must run from 1 to N in file order).";
  throw ApplicationException(message.str());
}

// Passes the records on while their identifiers count 1, 2, 3, ...
class InputIdentifierCheck : public PointSink {
 public:
  InputIdentifierCheck(const std::string& fileName, PointSink& sink) : fileName_(fileName), sink_(sink) {}
  void Reserve(uint64_t count) override { sink_.Reserve(count); }
  void Append(const Point* points, size_t count) override {
    for (size_t i = 0; i < count; ++i) {
      if (points[i].id != records_ + i + 1) ThrowIdentifierError(fileName_, records_ + i + 1, points[i].id);
    }
    records_ += count;
    sink_.Append(points, count);
  }

 private:
  const std::string& fileName_;
  PointSink& sink_;
  uint64_t records_ = 0;
};

}  // namespace

void ReadInputDataset(const std::string& fileName, PointSink& sink) {
  InputIdentifierCheck check(fileName, sink);
  ReadDataset(fileName, check);
}

void ValidateInputIdentifiers(const std::string& fileName, const std::vector<Point>& dataset) {
  for (size_t i = 0; i < dataset.size(); ++i) {
    if (dataset[i].id != i + 1) ThrowIdentifierError(fileName, i + 1, dataset[i].id);
  }
}
