#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "knn/point.h"

// A named problem for the oracle tables.
struct DatasetCase {
  std::string name;
  uint64_t k;
  std::vector<Point> input;
  std::vector<Point> training;
};

// Points with identifiers 1..n drawn by `make(i, rng)` from a fixed seed.
template <class Make>
std::vector<Point> MakePoints(size_t n, uint32_t seed, Make make) {
  std::mt19937_64 rng(seed);
  std::vector<Point> points;
  points.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    Point p = make(i, rng);
    p.id = static_cast<uint32_t>(i + 1);
    points.push_back(p);
  }
  return points;
}

inline std::vector<Point> UniformPoints(size_t n, uint32_t seed) {
  return MakePoints(n, seed, [](size_t, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double x = u(rng);
    return Point{0, x, u(rng)};
  });
}

// Points on a coarse grid of `cells` x `cells` nodes in [0, 1]: many equal x,
// equal y, duplicates and equal distances.
inline std::vector<Point> GridPoints(size_t n, uint32_t seed, int cells) {
  return MakePoints(n, seed, [cells](size_t, std::mt19937_64& rng) {
    std::uniform_int_distribution<int> cell(0, cells);
    const double x = cell(rng) / static_cast<double>(cells);
    return Point{0, x, cell(rng) / static_cast<double>(cells)};
  });
}

// Points on a few horizontal lines: long runs of equal y.
inline std::vector<Point> HorizontalLinePoints(size_t n, uint32_t seed, int lines) {
  return MakePoints(n, seed, [lines](size_t, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::uniform_int_distribution<int> line(1, lines);
    const double x = u(rng);
    return Point{0, x, line(rng) / static_cast<double>(lines + 1)};
  });
}

// Points on a few vertical lines: long runs of equal x.
inline std::vector<Point> VerticalLinePoints(size_t n, uint32_t seed, int lines) {
  return MakePoints(n, seed, [lines](size_t, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::uniform_int_distribution<int> line(0, lines);
    const double x = line(rng) / static_cast<double>(lines);
    return Point{0, x, u(rng)};
  });
}

// Points whose y reaches outside [0, 1].
inline std::vector<Point> WideYPoints(size_t n, uint32_t seed) {
  return MakePoints(n, seed, [](size_t, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::uniform_real_distribution<double> wide(-0.5, 1.5);
    const double x = u(rng);
    return Point{0, x, wide(rng)};
  });
}

// Points given as (x, y) pairs, identifiers 1..n in order.
inline std::vector<Point> ListedPoints(const std::vector<std::pair<double, double>>& xy) {
  std::vector<Point> points;
  for (size_t i = 0; i < xy.size(); ++i) {
    points.push_back(Point{static_cast<uint32_t>(i + 1), xy[i].first, xy[i].second});
  }
  return points;
}

// Most points on one horizontal line, the rest uniform: a run of equal y that
// spans many stripes.
inline std::vector<Point> OneLinePoints(size_t n, uint32_t seed) {
  return MakePoints(n, seed, [](size_t, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double x = u(rng);
    const double y = u(rng);
    return Point{0, x, u(rng) < 0.7 ? 0.5 : y};
  });
}

// The adversarial and random problems every variant is checked on.
inline std::vector<DatasetCase> OracleDatasetCases() {
  std::vector<DatasetCase> cases;
  cases.push_back({"Uniform", 5, UniformPoints(300, 1), UniformPoints(400, 2)});
  cases.push_back({"UniformK1", 1, UniformPoints(250, 3), UniformPoints(350, 4)});
  cases.push_back({"UniformK50", 50, UniformPoints(200, 5), UniformPoints(300, 6)});
  cases.push_back({"GridTies", 7, GridPoints(300, 7, 6), GridPoints(300, 8, 6)});
  cases.push_back({"Duplicates", 4, GridPoints(200, 9, 2), GridPoints(200, 10, 2)});
  cases.push_back({"EqualY", 6, HorizontalLinePoints(300, 11, 3), HorizontalLinePoints(300, 12, 3)});
  cases.push_back({"EqualX", 6, VerticalLinePoints(300, 13, 3), VerticalLinePoints(300, 14, 3)});
  cases.push_back({"KAboveTraining", 12, UniformPoints(100, 15), UniformPoints(7, 16)});
  cases.push_back({"EmptyTraining", 3, UniformPoints(50, 17), {}});
  cases.push_back({"EmptyInput", 3, {}, UniformPoints(50, 18)});
  cases.push_back({"BothEmpty", 2, {}, {}});
  cases.push_back({"OneTrainingPoint", 2, UniformPoints(60, 19), UniformPoints(1, 20)});
  const std::vector<Point> same = UniformPoints(300, 21);
  cases.push_back({"InputIsTraining", 3, same, same});
  const std::vector<Point> sameGrid = GridPoints(300, 22, 5);
  cases.push_back({"InputIsTrainingGrid", 5, sameGrid, sameGrid});
  cases.push_back({"YOutsideUnitRange", 4, WideYPoints(300, 23), WideYPoints(300, 24)});
  cases.push_back({"LongEqualYRun", 5, OneLinePoints(300, 25), OneLinePoints(300, 26)});
  // y above 1.0001 in both sets, cut into stripes of one point and an empty
  // stripe past the end of the cut set.
  cases.push_back({"YAboveOneFewPoints", 1, ListedPoints({{0.5, 1.3}, {0.5, 0.25}, {0.5, 1.45}}),
                   ListedPoints({{0.5, 0.2}, {0.5, 1.29}, {0.5, 1.5}})});
  return cases;
}
