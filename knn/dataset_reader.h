#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "knn/point.h"

// True when `value` ends with `suffix`, byte for byte; an empty suffix matches.
bool EndsWith(const std::string& value, const std::string& suffix);

// Extracts identifier, x and y with the stream's own extraction.
std::istream& operator>>(std::istream& in, Point& point);

// Appends the records of a whitespace-separated text dataset ("id x y ...").
// An existing empty file is an empty dataset. Throws ApplicationException
// naming the file (and the record) when the file cannot be opened, a token is
// not a number of its kind, the last record is cut short or a coordinate is
// not finite.
void ReadTextDataset(const std::string& fileName, std::vector<Point>& dataset);

// Appends the records of a ".bin" dataset: a 64-bit little-endian count N,
// then N records of 24 bytes (uint32 id, 4 reserved bytes, double x, double y).
// Bytes after the last record are ignored; an empty file is an empty dataset.
// Throws ApplicationException when the file cannot be opened, is shorter than
// its count says, or holds a non-finite coordinate.
void ReadBinaryDataset(const std::string& fileName, std::vector<Point>& dataset);

// Reads either format, chosen by the ".bin" suffix (case-sensitive).
void ReadDataset(const std::string& fileName, std::vector<Point>& dataset);

// Throws ApplicationException unless the identifiers run from 1 to N in order;
// every heap lookup and every parallel loop relies on it.
void ValidateInputIdentifiers(const std::string& fileName, const std::vector<Point>& dataset);
