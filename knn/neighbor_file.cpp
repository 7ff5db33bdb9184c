#include "knn/neighbor_file.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstdio>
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

// Neighbours per block and per formatting task: a block's lists and text
// (about 16 MiB and 30 MiB for small k) stay well inside memory while a task
// is large enough to amortise its scheduling.
constexpr uint64_t kBlockEntries = uint64_t{1} << 20;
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

void WriteLines(NeighborListSource& source, std::ofstream& out, const std::string& fileName) {
  const uint64_t n = source.NumPoints();
  const uint64_t k = source.K();
  const uint64_t chunkPoints = std::max<uint64_t>(1, kChunkEntries / std::max<uint64_t>(k, 1));
  const uint64_t chunksPerBlock = std::max<uint64_t>(1, kBlockEntries / (chunkPoints * std::max<uint64_t>(k, 1)));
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

}  // namespace

size_t MaxNeighborsLineLength(uint64_t k) { return kMaxIdLength + k * kMaxEntryLength; }

char* FormatNeighborsLine(char* out, uint64_t id, const Neighbor* farthestFirst, uint64_t k) {
  // std::to_chars is locale-independent and, with the general format and
  // precision 6, gives exactly the characters of printf("%g").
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
    out = std::to_chars(out, limit, neighbor.distance, std::chars_format::general, 6).ptr;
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

void WriteNeighborFile(NeighborListSource& source, const std::string& fileName) {
  std::ofstream out = CreateOutputFile(fileName);
  try {
    WriteLines(source, out, fileName);
    CloseOutputFile(out, fileName);
  } catch (...) {
    out.close();
    std::remove(fileName.c_str());
    throw;
  }
}
