#include "knn/neighbor_file.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>

#include "knn/output_file.h"

namespace {

// "\t(" + a 32-bit identifier (10 digits) + " " + a "%g" distance (at most
// "-1.79769e+308", 13 characters) + ")".
constexpr size_t kMaxEntryLength = 2 + 10 + 1 + 13 + 1;
// A 64-bit line number and the line end.
constexpr size_t kMaxIdLength = 20 + 1;

// Neighbours per formatting task: enough to amortise its scheduling.
constexpr uint64_t kChunkEntries = uint64_t{1} << 13;

// The text of one block, chunk by chunk: chunk c fills the start of
// chunks[c] and its length is lengths[c].
struct TextBlock {
  std::vector<std::vector<char>> chunks;
  std::vector<size_t> lengths;
  size_t numChunks = 0;
};

void WriteBlock(std::ofstream& out, const TextBlock& block, const std::string& fileName) {
  for (size_t c = 0; c < block.numChunks; ++c) {
    out.write(block.chunks[c].data(), static_cast<std::streamsize>(block.lengths[c]));
  }
  CheckOutputFile(out, fileName);
}

void WriteLines(NeighborListSource& source, std::ofstream& out, const std::string& fileName, uint64_t blockEntries) {
  const uint64_t n = source.NumPoints();
  const uint64_t k = source.K();
  const uint64_t chunkPoints = std::max<uint64_t>(1, kChunkEntries / std::max<uint64_t>(k, 1));
  const uint64_t chunksPerBlock =
      std::max<uint64_t>(1, std::max<uint64_t>(blockEntries, 1) / (chunkPoints * std::max<uint64_t>(k, 1)));
  const uint64_t blockPoints = chunkPoints * chunksPerBlock;
  const size_t chunkBytes = chunkPoints * MaxNeighborsLineLength(k);

  std::vector<Neighbor> lists(std::min(blockPoints, n) * k);
  TextBlock blocks[2];
  std::future<void> pendingWrite;
  for (uint64_t first = 0, b = 0; first < n; first += blockPoints, ++b) {
    const uint64_t count = std::min(blockPoints, n - first);
    source.Fill(first, count, lists.data());

    // Its last write was waited for before the previous block was handed on.
    TextBlock& block = blocks[b % 2];
    block.numChunks = (count + chunkPoints - 1) / chunkPoints;
    if (block.chunks.size() < block.numChunks) {
      block.chunks.resize(block.numChunks);
      block.lengths.resize(block.numChunks);
    }
    tbb::parallel_for(tbb::blocked_range<size_t>(0, block.numChunks, 1), [&](const tbb::blocked_range<size_t>& range) {
      for (size_t c = range.begin(); c != range.end(); ++c) {
        std::vector<char>& text = block.chunks[c];
        if (text.size() < chunkBytes) text.resize(chunkBytes);
        const uint64_t begin = c * chunkPoints;
        const uint64_t end = std::min(count, begin + chunkPoints);
        char* p = text.data();
        for (uint64_t j = begin; j < end; ++j) p = FormatNeighborsLine(p, first + j + 1, lists.data() + j * k, k);
        block.lengths[c] = static_cast<size_t>(p - text.data());
      }
    });

    if (pendingWrite.valid()) pendingWrite.get();
    pendingWrite = std::async(std::launch::async, [&out, &block, &fileName] { WriteBlock(out, block, fileName); });
  }
  if (pendingWrite.valid()) pendingWrite.get();
}

// 10^i for |i| <= kPowerRange, each the double nearest to it.
constexpr int kPowerRange = 300;
const double* PowersOfTen() {
  static const std::vector<double> table = [] {
    std::vector<double> powers;
    for (int i = -kPowerRange; i <= kPowerRange; ++i)
      powers.push_back(std::strtod(("1e" + std::to_string(i)).c_str(), nullptr));
    return powers;
  }();
  return table.data() + kPowerRange;
}

// Writes `value` as printf("%g") does (six significant digits, trailing
// zeros removed, exponent form below 1e-4 and from 1e6 on).
// std::to_chars gives the same characters but takes about ten times as long
// per value, and distances are most of a neighbour file. The fast path
// rounds value * 10^(5 - e) to the six-digit integer; its rounding error is
// below 1e-9, so a fraction within 1e-6 of one half, where that error could
// decide the rounding, and every value outside [1e-280, 1e280) go to
// std::to_chars instead.
char* FormatDistance(char* out, char* limit, double value) {
  if (value == DBL_MAX) {
    std::memcpy(out, "1.79769e+308", 12);
    return out + 12;
  }
  if (!(value >= 1e-280 && value < 1e280)) return std::to_chars(out, limit, value, std::chars_format::general, 6).ptr;
  static const double* const powers = PowersOfTen();
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // value lies in [2^b, 2^(b+1)); 78913 / 2^18 is log10(2) rounded down
  // closely enough that this is floor(log10(value)) or one less.
  const int binaryExponent = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
  int exponent = (binaryExponent * 78913) >> 18;
  double scaled = value * powers[5 - exponent];
  if (scaled >= 1e6) scaled = value * powers[5 - ++exponent];
  // scaled < 1e7, so the truncation is its floor and the fraction exact.
  const uint64_t whole = static_cast<uint64_t>(scaled);
  const double fraction = scaled - static_cast<double>(whole);
  if (std::fabs(fraction - 0.5) < 1e-6 || whole < 99999) {
    return std::to_chars(out, limit, value, std::chars_format::general, 6).ptr;
  }
  uint32_t digits = static_cast<uint32_t>(whole) + (fraction > 0.5 ? 1 : 0);
  if (digits == 1000000) {
    digits = 100000;
    ++exponent;
  } else if (digits < 100000) {
    return std::to_chars(out, limit, value, std::chars_format::general, 6).ptr;
  }
  // Six digits; the copies below read up to index 10.
  char text[11] = {};
  for (int i = 5; i >= 0; --i, digits /= 10) text[i] = static_cast<char>('0' + digits % 10);
  int significant = 6;
  while (significant > 1 && text[significant - 1] == '0') --significant;

  // Fixed-size copies (cheaper than copies of the exact length) that never
  // reach past the 13 characters the longest distance may take; what they
  // write past the digits kept is overwritten or lies beyond the line's end.
  if (exponent < -4 || exponent >= 6) {
    out[0] = text[0];
    out[1] = '.';
    std::memcpy(out + 2, text + 1, 5);
    out += significant > 1 ? significant + 1 : 1;
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) *out++ = '0';
    return std::to_chars(out, limit, magnitude).ptr;
  }
  if (exponent >= 0) {
    const int integerDigits = exponent + 1;
    std::memcpy(out, text, 6);
    out += integerDigits;
    if (significant > integerDigits) {
      *out = '.';
      std::memcpy(out + 1, text + integerDigits, 5);
      out += 1 + significant - integerDigits;
    }
    return out;
  }
  std::memcpy(out, "0.000", 5);
  out += 1 - exponent;
  std::memcpy(out, text, 6);
  return out + significant;
}

}  // namespace

size_t MaxNeighborsLineLength(uint64_t k) { return kMaxIdLength + k * kMaxEntryLength; }

char* FormatNeighborsLine(char* out, uint64_t id, const Neighbor* farthestFirst, uint64_t k) {
  // Locale-independent throughout: the classic notation whatever the
  // program's locale.
  char* const limit = out + MaxNeighborsLineLength(k);
  out = std::to_chars(out, limit, id).ptr;
  for (uint64_t i = 0; i < k; ++i) {
    const Neighbor& neighbor = farthestFirst[i];
    *out++ = '\t';
    *out++ = '(';
    // Only an entry no training point replaced is a placeholder; a training
    // point may carry identifier 0 itself.
    if (neighbor.id == 0 && neighbor.distance == DBL_MAX) {
      std::memcpy(out, "NULL", 4);
      out += 4;
    } else {
      out = std::to_chars(out, limit, neighbor.id).ptr;
    }
    *out++ = ' ';
    out = FormatDistance(out, limit, neighbor.distance);
    *out++ = ')';
  }
  *out++ = '\n';
  return out;
}

void AppendNeighborsLine(std::string& line, uint64_t id, const std::vector<Neighbor>& farthestFirst) {
  std::vector<char> text(MaxNeighborsLineLength(farthestFirst.size()));
  const char* end = FormatNeighborsLine(text.data(), id, farthestFirst.data(), farthestFirst.size());
  line.append(text.data(), static_cast<size_t>(end - 1 - text.data()));
}

void WriteNeighborFile(NeighborListSource& source, const std::string& fileName, uint64_t blockEntries) {
  std::ofstream out = CreateOutputFile(fileName);
  try {
    WriteLines(source, out, fileName, blockEntries);
    CloseOutputFile(out, fileName);
  } catch (...) {
    out.close();
    std::remove(fileName.c_str());
    throw;
  }
}
