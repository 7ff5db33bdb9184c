#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "knn/point.h"

// Receives the records of a dataset file in file order, a batch at a time,
// so that a dataset can go to any storage without a whole copy in memory.
class PointSink {
 public:
  virtual ~PointSink() = default;
  // The number of records about to come, when the format tells it up front.
  virtual void Reserve(uint64_t /*count*/) {}
  virtual void Append(const Point* points, size_t count) = 0;
};

// Appends to a std::vector.
class VectorPointSink : public PointSink {
 public:
  explicit VectorPointSink(std::vector<Point>& points) : points_(points) {}
  void Reserve(uint64_t count) override { points_.reserve(points_.size() + static_cast<size_t>(count)); }
  void Append(const Point* points, size_t count) override { points_.insert(points_.end(), points, points + count); }

 private:
  std::vector<Point>& points_;
};

// True when `value` ends with `suffix`, byte for byte; an empty suffix matches.
bool EndsWith(const std::string& value, const std::string& suffix);

// Extracts identifier, x and y with the stream's own extraction.
std::istream& operator>>(std::istream& in, Point& point);

// Appends the records of a text dataset: one record "id x y" per line, its
// fields separated by blanks (' ', '\t', '\r', '\v', '\f', so CRLF line ends
// read like LF); blank lines are skipped. The file is read in blocks, never whole. An
// existing empty file is an empty dataset. Throws ApplicationException naming
// the file and the line when the file cannot be opened or read, a line that is
// not blank holds other than three fields, a field is not a number of its kind,
// or a coordinate is not finite or its magnitude exceeds
// kMaxCoordinateMagnitude.
void ReadTextDataset(const std::string& fileName, PointSink& sink);
void ReadTextDataset(const std::string& fileName, std::vector<Point>& dataset);

// Appends the records of a ".bin" dataset: a 64-bit little-endian count N,
// then N records of 24 bytes (uint32 id, 4 reserved bytes, double x, double y).
// Bytes after the last record are ignored; an empty file is an empty dataset.
// Throws ApplicationException when the file cannot be opened, is shorter than
// its count says, or holds a coordinate that is not finite or whose magnitude
// exceeds kMaxCoordinateMagnitude.
void ReadBinaryDataset(const std::string& fileName, PointSink& sink);
void ReadBinaryDataset(const std::string& fileName, std::vector<Point>& dataset);

// Reads either format, chosen by the ".bin" suffix (case-sensitive).
void ReadDataset(const std::string& fileName, PointSink& sink);
void ReadDataset(const std::string& fileName, std::vector<Point>& dataset);

// ReadDataset for the input dataset: also throws ApplicationException (the
// message of ValidateInputIdentifiers) as soon as an identifier is not the
// record's number, 1 to N in file order.
void ReadInputDataset(const std::string& fileName, PointSink& sink);

// Throws ApplicationException unless the identifiers run from 1 to N in order;
// every heap lookup and every parallel loop relies on it.
void ValidateInputIdentifiers(const std::string& fileName, const std::vector<Point>& dataset);
