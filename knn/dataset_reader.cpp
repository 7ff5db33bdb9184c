#include "knn/dataset_reader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <limits>
#include <locale>
#include <sstream>

#include "knn/application_exception.h"

namespace {

std::string Quoted(const std::string& fileName) { return "'" + fileName + "'"; }

[[noreturn]] void ThrowRecordError(const std::string& fileName, uint64_t record, const std::string& what) {
  std::ostringstream message;
  message << "Dataset file " << Quoted(fileName) << ", record " << record << ": " << what;
  throw ApplicationException(message.str());
}

std::ifstream OpenDataset(const std::string& fileName) {
  // A directory opens like a file on Linux but reads as nothing.
  std::error_code error;
  std::ifstream in;
  if (!std::filesystem::is_directory(fileName, error)) in.open(fileName, std::ios::in | std::ios::binary);
  if (!in.is_open()) throw ApplicationException("Cannot open dataset file " + Quoted(fileName) + ".");
  return in;
}

[[noreturn]] void ThrowReadError(const std::string& fileName) {
  throw ApplicationException("Cannot read dataset file " + Quoted(fileName) + ".");
}

// The size of the file behind `in`, which is left at its start.
uint64_t FileSize(std::ifstream& in, const std::string& fileName) {
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size < 0) ThrowReadError(fileName);
  return static_cast<uint64_t>(size);
}

inline bool HasFiniteCoordinates(const Point& point) { return std::isfinite(point.x) && std::isfinite(point.y); }

std::string ReadWholeFile(const std::string& fileName) {
  std::ifstream in = OpenDataset(fileName);
  std::string text(static_cast<size_t>(FileSize(in, fileName)), '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) ThrowReadError(fileName);
  return text;
}

// Whitespace as the classic locale's stream extraction skips it.
inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Cuts the text into whitespace-separated tokens.
class Tokenizer {
 public:
  Tokenizer(const char* begin, const char* end) : pos_(begin), end_(end) {}

  // False at the end of the text.
  bool Next(const char*& tokenBegin, const char*& tokenEnd) {
    while (pos_ != end_ && IsSpace(*pos_)) ++pos_;
    if (pos_ == end_) return false;
    tokenBegin = pos_;
    while (pos_ != end_ && !IsSpace(*pos_)) ++pos_;
    tokenEnd = pos_;
    return true;
  }

 private:
  const char* pos_;
  const char* end_;
};

// Stream extraction accepts a leading '+'; std::from_chars does not.
inline const char* SkipPlus(const char* begin, const char* end) {
  return (end - begin > 1 && *begin == '+' && begin[1] != '-' && begin[1] != '+') ? begin + 1 : begin;
}

inline bool ParseIdentifier(const char* begin, const char* end, uint32_t& value) {
  begin = SkipPlus(begin, end);
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  return ec == std::errc() && ptr == end;
}

inline bool ParseCoordinate(const char* begin, const char* end, double& value) {
  begin = SkipPlus(begin, end);
  const auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
  if (ptr != end) return false;
  if (ec == std::errc()) return true;
  if (ec != std::errc::result_out_of_range) return false;
  // std::from_chars reports underflow and overflow alike; stream extraction
  // takes a value too small for a double as 0 and fails only on overflow.
  std::istringstream token(std::string(begin, end));
  token.imbue(std::locale::classic());
  double parsed;
  if (!(token >> parsed)) return false;
  value = parsed;
  return true;
}

}  // namespace

bool EndsWith(const std::string& value, const std::string& suffix) {
  return value.size() >= suffix.size() && value.compare(value.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::istream& operator>>(std::istream& in, Point& point) { return in >> point.id >> point.x >> point.y; }

void ReadTextDataset(const std::string& fileName, std::vector<Point>& dataset) {
  const std::string text = ReadWholeFile(fileName);
  Tokenizer tokens(text.data(), text.data() + text.size());
  static const char* const kFieldNames[] = {"identifier", "x coordinate", "y coordinate"};
  const char* begin;
  const char* end;
  for (uint64_t record = 1;; ++record) {
    Point point{};
    for (int field = 0; field < 3; ++field) {
      if (!tokens.Next(begin, end)) {
        if (field == 0) return;
        ThrowRecordError(fileName, record, std::string("cut short, the ") + kFieldNames[field] + " is missing.");
      }
      const bool ok = field == 0 ? ParseIdentifier(begin, end, point.id)
                                 : ParseCoordinate(begin, end, field == 1 ? point.x : point.y);
      if (!ok) {
        ThrowRecordError(fileName, record,
                         "'" + std::string(begin, end) + "' is not a valid " + kFieldNames[field] + ".");
      }
    }
    if (!HasFiniteCoordinates(point)) ThrowRecordError(fileName, record, "coordinate is not finite.");
    dataset.push_back(point);
  }
}

void ReadBinaryDataset(const std::string& fileName, std::vector<Point>& dataset) {
  std::ifstream in = OpenDataset(fileName);
  const uint64_t size = FileSize(in, fileName);
  if (size == 0) return;
  if (size < 8) {
    throw ApplicationException("Dataset file " + Quoted(fileName) + " is too short to hold its 8-byte record count.");
  }
  uint64_t count = 0;
  if (!in.read(reinterpret_cast<char*>(&count), sizeof count)) ThrowReadError(fileName);
  const uint64_t available = (size - 8) / sizeof(Point);
  if (count > available) {
    std::ostringstream message;
    message << "Dataset file " << Quoted(fileName) << " declares " << count << " records but holds only " << available
            << ".";
    throw ApplicationException(message.str());
  }
  const size_t first = dataset.size();
  dataset.resize(first + count);
  // One large read straight into the points: the record layout is Point's.
  char* target = reinterpret_cast<char*>(dataset.data() + first);
  const uint64_t bytes = count * sizeof(Point);
  constexpr uint64_t kBlock = uint64_t{1} << 26;
  for (uint64_t done = 0; done < bytes; done += kBlock) {
    const auto chunk = static_cast<std::streamsize>(std::min(kBlock, bytes - done));
    if (!in.read(target + done, chunk)) {
      dataset.resize(first);
      ThrowReadError(fileName);
    }
  }
  for (uint64_t i = 0; i < count; ++i) {
    const Point& point = dataset[first + i];
    if (!HasFiniteCoordinates(point)) {
      dataset.resize(first);
      ThrowRecordError(fileName, i + 1, "coordinate is not finite.");
    }
  }
}

void ReadDataset(const std::string& fileName, std::vector<Point>& dataset) {
  if (EndsWith(fileName, ".bin")) {
    ReadBinaryDataset(fileName, dataset);
  } else {
    ReadTextDataset(fileName, dataset);
  }
}

void ValidateInputIdentifiers(const std::string& fileName, const std::vector<Point>& dataset) {
  for (size_t i = 0; i < dataset.size(); ++i) {
    if (dataset[i].id != i + 1) {
      std::ostringstream message;
      message << "Input dataset file " << Quoted(fileName) << ", record " << i + 1 << ": identifier " << dataset[i].id
              << " where " << i + 1 << " is expected (input identifiers must run from 1 to N in file order).";
      throw ApplicationException(message.str());
    }
  }
}
