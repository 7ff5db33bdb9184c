#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "knn/neighbor.h"
#include "knn/neighbor_lists.h"

// The neighbour-file notation. One line per input point: its identifier, then
// per neighbour "\t(", the training identifier (or "NULL" for a placeholder,
// identifier 0 at distance DBL_MAX), " ", the squared distance, ")", then
// '\n'. Numbers are in the classic notation, distances with six significant
// digits as printf("%g") writes them.

// An upper bound of the characters of one line of k neighbours, line end
// included.
size_t MaxNeighborsLineLength(uint64_t k);

// Writes the line of input point `id` with the k neighbours `farthestFirst`
// (line end included) to `out`, which must have room for
// MaxNeighborsLineLength(k) characters; returns the end of the line.
char* FormatNeighborsLine(char* out, uint64_t id, const Neighbor* farthestFirst, uint64_t k);

// The line of FormatNeighborsLine without its line end, appended to `line`.
void AppendNeighborsLine(std::string& line, uint64_t id, const std::vector<Neighbor>& farthestFirst);

// Writes the lines of points 1 to NumPoints() of `source` to `fileName`
// (created or truncated). Lines are formatted in parallel blocks and written
// in order, the writes of one block overlapping the reading and formatting of
// the next. On any failure, a write error (ApplicationException "Cannot write
// file '<fileName>'.") or an exception of the source, the partial file is
// removed and the exception rethrown. Throws ApplicationException
// "Cannot create file '<fileName>'." when the file cannot be opened.
// `blockEntries`: the neighbours of one block (rounded to whole formatting
// tasks). The default, 64 MiB of lists and twice about 120 MiB of text for
// small k, keeps every thread of each parallel phase busy for long against
// the cost of waking them.
constexpr uint64_t kNeighborFileBlockEntries = uint64_t{1} << 22;
void WriteNeighborFile(NeighborListSource& source, const std::string& fileName,
                       uint64_t blockEntries = kNeighborFileBlockEntries);
