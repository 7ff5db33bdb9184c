#pragma once

#include <regex.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "knn/neighbor.h"
#include "knn/neighbors_container.h"
#include "knn/point.h"

// Whether an allocation beyond the machine's memory throws std::bad_alloc; the
// address sanitizer aborts the process instead.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kAllocationFailureThrows = false;
#else
constexpr bool kAllocationFailureThrows = true;
#endif

// Field-wise equality and printing, so tests compare records directly.
inline bool operator==(const Point& a, const Point& b) { return a.id == b.id && a.x == b.x && a.y == b.y; }
inline std::ostream& operator<<(std::ostream& out, const Point& p) {
  return out << "{" << p.id << ", " << p.x << ", " << p.y << "}";
}
inline bool operator==(const Neighbor& a, const Neighbor& b) { return a.id == b.id && a.distance == b.distance; }
inline std::ostream& operator<<(std::ostream& out, const Neighbor& n) {
  return out << "(" << n.id << " " << n.distance << ")";
}

// Point i's kept entries in the order a priority queue's pops hand them out,
// farthest first: std::pop_heap replayed on a copy of the heap's array.
inline std::vector<Neighbor> PoppedEntries(const NeighborsContainer& heaps, uint64_t i) {
  std::vector<Neighbor> heap(heaps.Entries(i), heaps.Entries(i) + heaps.K());
  std::vector<Neighbor> popped;
  for (; !heap.empty(); heap.pop_back()) {
    std::pop_heap(heap.begin(), heap.end(), NeighborComparer());
    popped.push_back(heap.back());
  }
  return popped;
}

// The what() text of the std::exception that `action` throws, or
// "<no exception>". Every error test compares it with the exact message.
template <class Action>
std::string ErrorText(Action&& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "<no exception>";
}

// True when all of `text` matches the POSIX extended expression `pattern`
// ('.' also matches a line end). `groups`, when given, receives groups 1 to 9
// ("" for a group that took no part).
inline bool FullMatch(const std::string& text, const std::string& pattern, std::vector<std::string>* groups = nullptr) {
  regex_t expression;
  if (regcomp(&expression, ("^(" + pattern + ")$").c_str(), REG_EXTENDED) != 0) {
    throw std::invalid_argument("bad pattern: " + pattern);
  }
  regmatch_t match[11];
  const bool matched = regexec(&expression, text.c_str(), 11, match, 0) == 0;
  regfree(&expression);
  if (matched && groups != nullptr) {
    groups->clear();
    for (int i = 2; i < 11; ++i) {
      groups->push_back(match[i].rm_so < 0 ? "" : text.substr(match[i].rm_so, match[i].rm_eo - match[i].rm_so));
    }
  }
  return matched;
}

// A pattern that matches exactly `text`.
inline std::string Literal(const std::string& text) {
  std::string pattern;
  for (char c : text) {
    if (std::string(".[]{}()\\*+?^$|").find(c) != std::string::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

// A fresh directory under the system's temporary folder, removed with
// everything in it when the object dies.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "knnbench_test_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names of the entries of `dir`, sorted.
inline std::vector<std::string> ListDir(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Makes the current directory `dir` for the object's life.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedWorkingDirectory() {
    std::error_code error;
    std::filesystem::current_path(previous_, error);
  }

 private:
  std::filesystem::path previous_;
};
