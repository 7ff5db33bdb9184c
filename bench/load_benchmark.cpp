// Times the dataset readers against a plain stream-extraction loop and a raw
// read of the same file: load_benchmark TEXT_FILE BIN_FILE [REPEAT=3]
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <vector>

#include "knn/dataset_reader.h"
#include "tool_timing.h"

// Runs each of the four loads `repeat` times and prints the best time of each. Each run builds and
// frees its own vector or buffer inside the lambda, so growth and release count towards the time.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: load_benchmark TEXT_FILE BIN_FILE [REPEAT=3]\n";
    return 1;
  }
  // "0" or text that is no number gives one run, since atoi returns 0 and max lifts it to 1.
  const int repeat = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  size_t points = 0;
  const double text = BestSeconds(repeat, [&] {
    std::vector<Point> v;
    ReadDataset(argv[1], v);
    points = v.size();
  });
  const double extraction = BestSeconds(repeat, [&] {
    std::vector<Point> v;
    std::ifstream in(argv[1]);
    Point p;
    while (in >> p) v.push_back(p);
  });
  const double binary = BestSeconds(repeat, [&] {
    std::vector<Point> v;
    ReadDataset(argv[2], v);
  });
  const double raw = BestSeconds(repeat, [&] {
    std::ifstream in(argv[2], std::ios::binary);
    std::vector<char> buffer(size_t{1} << 26);
    // The short last read fails but has gcount above 0; the next read gets 0 bytes and ends the
    // loop.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    }
  });
  std::cout << "points " << points << "\n"
            << "text reader      " << text << " s\n"
            << "extraction loop  " << extraction << " s\n"
            << "binary reader    " << binary << " s\n"
            << "raw file read    " << raw << " s\n";
  return 0;
}
