#pragma once

// Helpers of the tests of the external problem and result.

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/punct_facet.h"
#include "external/all_knn_problem_external.h"
#include "external/all_knn_result_stripes_parallel_external.h"
#include "knn/point.h"

inline bool operator==(const NeighborExt& a, const NeighborExt& b) {
  return a.id == b.id && a.distance == b.distance && a.pointId == b.pointId && a.position == b.position;
}
inline std::ostream& operator<<(std::ostream& out, const NeighborExt& r) {
  return out << "{" << r.id << ", " << r.distance << ", point " << r.pointId << ", position " << r.position << "}";
}

// An external problem holding copies of two datasets, read from no file.
inline std::unique_ptr<AllKnnProblemExternal> ExternalProblemOf(const std::vector<Point>& input,
                                                                const std::vector<Point>& training, uint64_t k,
                                                                uint64_t memoryMegabytes) {
  auto problem = std::make_unique<AllKnnProblemExternal>("input", "training", k, false, memoryMegabytes);
  for (const Point& p : input) problem->inputDatasetExternal->push_back(p);
  for (const Point& p : training) problem->trainingDatasetExternal->push_back(p);
  return problem;
}

inline std::vector<Point> Contents(const ExternalPointVector& points) {
  const ExternalPointVector& read = points;
  return std::vector<Point>(read.cbegin(), read.cend());
}

// Collects what std::cout receives, in the console's number format, for the
// object's life.
class CoutCapture {
 public:
  CoutCapture() : previous_(std::cout.rdbuf(text_.rdbuf())), locale_(std::cout.getloc()) {
    ImbueBenchmarkNumberFormat(std::cout);
  }
  ~CoutCapture() {
    std::cout.rdbuf(previous_);
    std::cout.imbue(locale_);
  }
  CoutCapture(const CoutCapture&) = delete;
  CoutCapture& operator=(const CoutCapture&) = delete;

  // The text so far; clears it.
  std::string Take() {
    std::string text = text_.str();
    text_.str("");
    return text;
  }

 private:
  std::ostringstream text_;
  std::streambuf* previous_;
  std::locale locale_;
};
