// Times the program's own work around a variant on generated neighbour
// lists: the heap statistics, the neighbour file (formatting alone, written
// to a file, and a plain write of as many bytes to the same folder for the
// file system's own bound), the comparison of two results and the release of
// a result.
//   output_benchmark [POINTS=10000000] [K=10] [DIR=.] [REPEAT=1]
// Prints one line of key=value fields, durations in seconds (best of REPEAT).
#include <fcntl.h>
#include <tbb/blocked_range.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/tool_arguments.h"
#include "knn/all_knn_result.h"
#include "knn/neighbor_file.h"
#include "knn/neighbors_container.h"
#include "knn/parallel_loops.h"
#include "tool_timing.h"

namespace {


// A result whose heaps were offered 2k neighbours each at squared distances
// of the size a uniform dataset of n points gives (about 1/n), seeded per
// block of points, so both results built with one seed are equal.
std::unique_ptr<AllKnnResult> MakeResult(AllKnnProblem& problem, const std::string& name) {
  auto result = std::make_unique<AllKnnResult>(problem, name);
  result->neighborsContainer = CreateNeighborsContainer(problem.GetInputDataset(), problem.GetK());
  NeighborsContainer& heaps = *result->neighborsContainer;
  const uint64_t n = heaps.size();
  const uint64_t offers = 2 * problem.GetK();
  constexpr uint64_t kBlock = 1 << 16;
  tbb::parallel_for(uint64_t{0}, (n + kBlock - 1) / kBlock, [&](uint64_t block) {
    std::mt19937_64 rng(block);
    std::uniform_real_distribution<double> distance(0.0, 30.0 / static_cast<double>(n));
    std::uniform_int_distribution<uint32_t> id(1, static_cast<uint32_t>(std::min<uint64_t>(n, UINT32_MAX)));
    for (uint64_t i = block * kBlock; i < std::min(n, (block + 1) * kBlock); ++i) {
      for (uint64_t j = 0; j < offers; ++j) heaps[i].Add(id(rng), distance(rng));
    }
  });
  return result;
}

// Writes `bytes` bytes to `fileName` in 4 MiB writes: what the file system
// allows a writer that has nothing to format.
void WritePlainFile(const std::string& fileName, uint64_t bytes) {
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot create " + fileName);
  const std::vector<char> buffer(size_t{4} << 20, 'x');
  for (uint64_t left = bytes; left > 0;) {
    const size_t size = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
    if (::write(fd, buffer.data(), size) != static_cast<ssize_t>(size)) Fail("cannot write " + fileName);
    left -= size;
  }
  ::close(fd);
}

int Run(int argc, char** argv) {
  const uint64_t n = argc > 1 ? ParseUnsigned(argv[1], "POINTS", 1, UINT32_MAX) : 10000000;
  const uint64_t k = argc > 2 ? ParseUnsigned(argv[2], "K", 1, 1000000) : 10;
  const std::filesystem::path dir = argc > 3 ? argv[3] : ".";
  const uint64_t repeat = argc > 4 ? ParseUnsigned(argv[4], "REPEAT", 1, 100) : 1;

  AllKnnProblem problem("input", "training", k);
  problem.inputDataset->reserve(n);
  for (uint64_t i = 1; i <= n; ++i) problem.inputDataset->push_back({static_cast<uint32_t>(i), 0.0, 0.0});
  // Making the heaps, as the serial forms do and as the parallel forms do on
  // their loops; each container is released before the next is made.
  const double create = BestSeconds(repeat, [&] { CreateNeighborsContainer(problem.GetInputDataset(), k); });
  const double createParallel =
      BestSeconds(repeat, [&] { CreateNeighborsContainerWith<TbbLoop>(problem.GetInputDataset(), k); });

  std::unique_ptr<AllKnnResult> result = MakeResult(problem, "output_benchmark");
  std::unique_ptr<AllKnnResult> reference = MakeResult(problem, "output_benchmark_reference");

  const double statistics = BestSeconds(repeat, [&] { result->CalcHeapStatistics(); });

  const double formatting = BestSeconds(repeat, [&] {
    std::unique_ptr<NeighborListSource> lists = result->GetNeighborLists();
    WriteNeighborFile(*lists, "/dev/null");
  });
  const std::filesystem::path working = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  // Removing a file of gigabytes takes a while itself: only the writes are
  // timed.
  uint64_t fileBytes = 0;
  double save = 1e300;
  double plainWrite = 1e300;
  for (uint64_t i = 0; i < repeat; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    result->SaveToFile();
    save = std::min(save, SecondsSince(t0));
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("output_benchmark_", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".txt") {
        fileBytes = entry.file_size();
        std::filesystem::remove(entry.path());
      }
    }
    t0 = std::chrono::steady_clock::now();
    WritePlainFile("output_benchmark_plain.bin", fileBytes);
    plainWrite = std::min(plainWrite, SecondsSince(t0));
    std::filesystem::remove("output_benchmark_plain.bin");
  }
  std::filesystem::current_path(working);

  size_t differences = 0;
  const double compare = BestSeconds(repeat, [&] { differences = result->FindDifferences(*reference, 1e-15)->size(); });

  const auto t0 = std::chrono::steady_clock::now();
  result.reset();
  const double release = SecondsSince(t0);

  std::printf(
      "output_benchmark points=%llu k=%llu threads=%d create=%.3f create_parallel=%.3f statistics=%.3f format=%.3f "
      "save=%.3f file_bytes=%llu save_mb_per_s=%.0f plain_write=%.3f compare=%.3f differences=%zu release=%.3f\n",
      static_cast<unsigned long long>(n), static_cast<unsigned long long>(k), tbb::info::default_concurrency(), create,
      createParallel, statistics, formatting, save, static_cast<unsigned long long>(fileBytes),
      static_cast<double>(fileBytes) / save / 1e6, plainWrite, compare, differences, release);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const Failure& failure) {
    std::cerr << failure.message << "\nusage: output_benchmark [POINTS=10000000] [K=10] [DIR=.] [REPEAT=1]\n";
  } catch (const std::exception& error) {
    std::cerr << "Exception: " << error.what() << "\n";
  }
  return 1;
}
