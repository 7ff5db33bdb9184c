// Reference timing for the all-k-nearest-neighbours query: a nanoflann KD-tree
// over the training points, queried once per input point.
//
//   kdtree_reference K INPUT TRAINING [THREADS=0 [LEAF]]
//
// Reads both datasets (text "id x y" records, or the ".bin" format when the
// name ends with ".bin"), then times, excluding the reading:
//   training_order  sorting the training points into Z-order (Morton codes
//                   over their bounding box), so that tree nodes are compact
//                   in memory, which speeds up the build and the queries,
//   build           building the tree over them (serial in nanoflann),
//   input_order     sorting the input points into Z-order, so that
//                   consecutive queries touch nearby tree nodes,
//   query           allocating the result arrays and answering every query,
//                   in that order, with OpenMP across queries,
//   total           the sum of the four.
// It prints one line of key=value fields, durations in seconds, e.g.
//   kdtree_reference k=10 threads=15 input=1000000 training=1000000 leaf=16
//   training_order=0.015 build=0.130 input_order=0.015 query=0.085 total=0.245
//   checksum=12344.261020506434
// (all on one line). checksum is the sum of all neighbour distances, computed
// after the timed span; equal inputs give equal checksums for every thread
// count.

#include <omp.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <nanoflann.hpp>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "knn/dataset_reader.h"
#include "tool_arguments.h"

namespace {

constexpr const char* kUsage =
    "Usage: kdtree_reference K INPUT TRAINING [THREADS=0 [LEAF]]\n"
    "  K         number of neighbours per input point (1 to the training size)\n"
    "  INPUT     input dataset (text \"id x y\" records, or \".bin\")\n"
    "  TRAINING  training dataset, same formats\n"
    "  THREADS   OpenMP threads for the queries; 0 = all\n"
    "  LEAF      leaf size of the tree (default: the tuned size)\n";

// Leaf size of the tree: of 4, 8, 16, 32 and 64, measured on 1,000,000
// uniform points for k = 1, 10 and 50, 8 to 32 are equally fast, 4 is up to
// 1.7x slower and 64 slower at k = 50.
constexpr size_t kLeafSize = 16;

struct Coordinates {
  double x, y;
};

// Reads a dataset with the benchmark's own reader (the same formats and
// errors as knnbench) and keeps the coordinates.
std::vector<Coordinates> LoadCoordinates(const std::string& fileName) {
  std::vector<Point> points;
  ReadDataset(fileName, points);
  std::vector<Coordinates> coordinates;
  coordinates.reserve(points.size());
  for (const Point& point : points) coordinates.push_back({point.x, point.y});
  return coordinates;
}

// nanoflann's dataset interface over the training coordinates.
struct CloudAdaptor {
  const std::vector<Coordinates>& points;

  size_t kdtree_get_point_count() const { return points.size(); }
  double kdtree_get_pt(size_t index, size_t dimension) const {
    return dimension == 0 ? points[index].x : points[index].y;
  }
  template <class BoundingBox>
  bool kdtree_get_bbox(BoundingBox&) const {
    return false;
  }
};

using Tree =
    nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, CloudAdaptor>, CloudAdaptor, 2, uint32_t>;

// Spreads the low 16 bits of v over the even bits of the result.
uint32_t SpreadBits(uint32_t v) {
  v = (v | (v << 8)) & 0x00ff00ffU;
  v = (v | (v << 4)) & 0x0f0f0f0fU;
  v = (v | (v << 2)) & 0x33333333U;
  v = (v | (v << 1)) & 0x55555555U;
  return v;
}

// Maps [low, high] onto a grid of 2^bits cells; a degenerate range maps to 0.
struct Quantizer {
  double low, scale, top;
  Quantizer(double lowValue, double highValue, int bits)
      : low(lowValue),
        scale(highValue > lowValue ? std::ldexp(1.0, bits) / (highValue - lowValue) : 0.0),
        top(std::ldexp(1.0, bits) - 1) {}
  uint32_t operator()(double value) const {
    return static_cast<uint32_t>(std::min(top, std::max(0.0, (value - low) * scale)));
  }
};

// Positions of `points` sorted by the Morton code of their point over the
// points' bounding box, ties by position. The grid has about four cells per
// point, ample for locality, which keeps the codes short: the sort is a stable
// LSD radix sort, 11 bits per pass with per-thread digit counts, so 1,000,000
// points take two passes (a comparison sort costs several times more).
std::vector<uint32_t> ZOrder(const std::vector<Coordinates>& points) {
  const size_t n = points.size();
  double minX = std::numeric_limits<double>::infinity(), minY = minX;
  double maxX = -minX, maxY = -minX;
#pragma omp parallel for reduction(min : minX, minY) reduction(max : maxX, maxY)
  for (size_t i = 0; i < n; ++i) {
    minX = std::min(minX, points[i].x);
    maxX = std::max(maxX, points[i].x);
    minY = std::min(minY, points[i].y);
    maxY = std::max(maxY, points[i].y);
  }
  int bitsPerAxis = 1;
  while (bitsPerAxis < 16 && (uint64_t{1} << (2 * bitsPerAxis)) < 4 * uint64_t{n}) ++bitsPerAxis;
  const int codeBits = 2 * bitsPerAxis;
  const Quantizer qx(minX, maxX, bitsPerAxis), qy(minY, maxY, bitsPerAxis);

  constexpr int kDigitBits = 11;
  constexpr size_t kBuckets = size_t{1} << kDigitBits;
  std::vector<uint32_t> codes(n), positions(n), codesOut(n), positionsOut(n);
  std::vector<size_t> offsets;  // [thread * kBuckets + digit]
#pragma omp parallel
  {
    const size_t threadCount = static_cast<size_t>(omp_get_num_threads());
    const size_t thread = static_cast<size_t>(omp_get_thread_num());
    // Static ranges: each thread scatters its own range in every pass, which
    // keeps the sort stable.
    const size_t begin = n * thread / threadCount;
    const size_t end = n * (thread + 1) / threadCount;
    for (size_t i = begin; i < end; ++i) {
      codes[i] = SpreadBits(qx(points[i].x)) | (SpreadBits(qy(points[i].y)) << 1);
      positions[i] = static_cast<uint32_t>(i);
    }
#pragma omp single
    offsets.assign(threadCount * kBuckets, 0);
    for (int shift = 0; shift < codeBits; shift += kDigitBits) {
      size_t* const mine = &offsets[thread * kBuckets];
      for (size_t i = begin; i < end; ++i) ++mine[(codes[i] >> shift) & (kBuckets - 1)];
#pragma omp barrier
#pragma omp single
      {
        size_t next = 0;
        for (size_t digit = 0; digit < kBuckets; ++digit) {
          for (size_t t = 0; t < threadCount; ++t) {
            const size_t count = offsets[t * kBuckets + digit];
            offsets[t * kBuckets + digit] = next;
            next += count;
          }
        }
      }
      for (size_t i = begin; i < end; ++i) {
        const size_t target = mine[(codes[i] >> shift) & (kBuckets - 1)]++;
        codesOut[target] = codes[i];
        positionsOut[target] = positions[i];
      }
#pragma omp barrier
#pragma omp single
      {
        codes.swap(codesOut);
        positions.swap(positionsOut);
        std::fill(offsets.begin(), offsets.end(), 0);
      }
    }
  }
  return positions;
}

double Seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

void Run(int argc, char** argv) {
  if (argc < 4 || argc > 6) Fail(argc == 1 ? "" : "Expected 3 to 5 arguments.");
  const uint64_t k = ParseUnsigned(argv[1], "K", 1, std::numeric_limits<uint32_t>::max());
  const std::string inputName = argv[2];
  const std::string trainingName = argv[3];
  const uint64_t threadArgument = argc > 4 ? ParseUnsigned(argv[4], "THREADS", 0, 4096) : 0;
  const size_t leafSize = argc > 5 ? ParseUnsigned(argv[5], "LEAF", 1, 4096) : kLeafSize;
  if (threadArgument > 0) omp_set_num_threads(static_cast<int>(threadArgument));
  const int threads = omp_get_max_threads();

  const std::vector<Coordinates> input = LoadCoordinates(inputName);
  const std::vector<Coordinates> training = LoadCoordinates(trainingName);
  if (training.size() > std::numeric_limits<uint32_t>::max() || input.size() > std::numeric_limits<uint32_t>::max()) {
    Fail("Datasets of more than 4294967295 points are not supported.");
  }
  if (k > training.size()) {
    Fail("K is " + std::to_string(k) + " but the training dataset has only " + std::to_string(training.size()) +
         " points.");
  }

  if (input.size() > std::numeric_limits<size_t>::max() / 2 / sizeof(double) / k) {
    Fail("K times the number of input points is too large to hold the results.");
  }

  // Starts the OpenMP thread pool outside the timed span.
#pragma omp parallel
  { (void)omp_get_thread_num(); }

  const auto start = std::chrono::steady_clock::now();
  const std::vector<uint32_t> trainingOrder = ZOrder(training);
  std::vector<Coordinates> sortedTraining(training.size());
  const int64_t m = static_cast<int64_t>(training.size());
#pragma omp parallel for
  for (int64_t j = 0; j < m; ++j) sortedTraining[j] = training[trainingOrder[j]];
  const auto trainingOrdered = std::chrono::steady_clock::now();
  const CloudAdaptor cloud{sortedTraining};
  Tree tree(2, cloud,
            nanoflann::KDTreeSingleIndexAdaptorParams(leafSize, nanoflann::KDTreeSingleIndexAdaptorFlags::None));
  const auto built = std::chrono::steady_clock::now();
  const std::vector<uint32_t> order = ZOrder(input);
  const auto ordered = std::chrono::steady_clock::now();

  // Left uninitialised: the first touch happens in the parallel loop, as the
  // results are written.
  const size_t total = input.size() * k;
  std::unique_ptr<uint32_t[]> neighbours(new uint32_t[total]);
  std::unique_ptr<double[]> distances(new double[total]);
  const int64_t n = static_cast<int64_t>(input.size());
#pragma omp parallel for schedule(dynamic, 256)
  for (int64_t rank = 0; rank < n; ++rank) {
    const uint32_t i = order[rank];
    const double query[2] = {input[i].x, input[i].y};
    uint32_t* const found = &neighbours[i * k];
    tree.knnSearch(query, k, found, &distances[i * k]);
    for (uint64_t t = 0; t < k; ++t) found[t] = trainingOrder[found[t]];
  }
  const auto finished = std::chrono::steady_clock::now();

  // Serial, so that it does not depend on the thread count.
  double checksum = 0;
  for (size_t j = 0; j < total; ++j) checksum += std::sqrt(distances[j]);

  std::printf(
      "kdtree_reference k=%llu threads=%d input=%zu training=%zu leaf=%zu "
      "training_order=%.6f build=%.6f input_order=%.6f query=%.6f total=%.6f checksum=%.17g\n",
      static_cast<unsigned long long>(k), threads, input.size(), training.size(), leafSize,
      Seconds(start, trainingOrdered), Seconds(trainingOrdered, built), Seconds(built, ordered),
      Seconds(ordered, finished), Seconds(start, finished), checksum);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Run(argc, argv);
  } catch (const Failure& failure) {
    if (!failure.message.empty()) std::fprintf(stderr, "kdtree_reference: %s\n", failure.message.c_str());
    std::fputs(kUsage, stderr);
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "kdtree_reference: out of memory.\n");
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kdtree_reference: %s\n", error.what());
    return 1;
  }
  return 0;
}
