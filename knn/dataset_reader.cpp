#include "knn/dataset_reader.h"

#include <algorithm>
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

// Bytes of a record as a message shows them: quoted, at most kShownBytes of
// them, every byte outside printable ASCII (and the backslash) escaped, so
// that a NUL or a control byte neither cuts nor garbles the message.
std::string Shown(const char* begin, const char* end) {
  constexpr size_t kShownBytes = 40;
  static const char kHex[] = "0123456789ABCDEF";
  const bool cut = static_cast<size_t>(end - begin) > kShownBytes;
  if (cut) end = begin + kShownBytes;
  std::string shown = "'";
  for (const char* p = begin; p != end; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte == '\\') {
      shown += "\\\\";
    } else if (byte == '\t') {
      shown += "\\t";
    } else if (byte == '\r') {
      shown += "\\r";
    } else if (byte >= 0x20 && byte < 0x7F) {
      shown += static_cast<char>(byte);
    } else {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
    }
  }
  return shown + (cut ? "'..." : "'");
}

// The shortest text that reads back as `value`.
std::string Shown(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

[[noreturn]] void ThrowRecordError(const std::string& fileName, uint64_t record, const std::string& what) {
  std::ostringstream message;
  message << "Dataset file " << Quoted(fileName) << ", record " << record << ": " << what;
  throw ApplicationException(message.str());
}

const char* const kFieldNames[] = {"identifier", "x coordinate", "y coordinate"};

// Empty, or why a coordinate of a record is refused: the value `shown` of the
// field is not finite, or so large that a squared distance could overflow.
std::string CoordinateFault(double value, int field, const std::string& shown) {
  if (std::fabs(value) <= kMaxCoordinateMagnitude) return "";
  std::string what = std::string(kFieldNames[field]) + " " + shown;
  if (!std::isfinite(value)) return what + " is not finite.";
  return what + " is outside the accepted range [-" + Shown(kMaxCoordinateMagnitude) + ", " +
         Shown(kMaxCoordinateMagnitude) + "].";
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

inline bool HasAcceptedCoordinates(const Point& point) {
  return std::fabs(point.x) <= kMaxCoordinateMagnitude && std::fabs(point.y) <= kMaxCoordinateMagnitude;
}

// Field separators within a line: the classic locale's whitespace but '\n'.
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Hands out a file's text in blocks of whole lines, so that a dataset of any
// size is read with a buffer of fixed size; only a line longer than the
// buffer grows it.
class LineBlockReader {
 public:
  explicit LineBlockReader(const std::string& fileName) : fileName_(fileName), in_(OpenDataset(fileName)) {
    buffer_.resize(kBlock + 1);
  }

  // The next block [begin, end): one or more whole lines, each ending in '\n'
  // (a last line without one gets it), so that the '\n' at end - 1 stops every
  // scan. False at the end of the file. Throws ApplicationException when the
  // file cannot be read.
  bool Next(const char*& begin, const char*& end) {
    std::memmove(buffer_.data(), buffer_.data() + handedOut_, filled_ - handedOut_);
    filled_ -= handedOut_;
    handedOut_ = 0;
    size_t searched = 0;  // bytes known to hold no '\n'
    while (true) {
      if (filled_ > searched) {
        if (const void* last = memrchr(buffer_.data() + searched, '\n', filled_ - searched)) {
          handedOut_ = static_cast<size_t>(static_cast<const char*>(last) - buffer_.data()) + 1;
          break;
        }
        searched = filled_;
      }
      if (atEnd_) {
        if (filled_ == 0) return false;
        buffer_[filled_++] = '\n';
        handedOut_ = filled_;
        break;
      }
      if (filled_ + 1 == buffer_.size()) buffer_.resize(2 * buffer_.size() - 1);
      in_.read(buffer_.data() + filled_, static_cast<std::streamsize>(buffer_.size() - 1 - filled_));
      if (in_.bad()) ThrowReadError(fileName_);
      atEnd_ = in_.eof();
      filled_ += static_cast<size_t>(in_.gcount());
    }
    begin = buffer_.data();
    end = buffer_.data() + handedOut_;
    return true;
  }

 private:
  static constexpr size_t kBlock = size_t{1} << 22;
  const std::string& fileName_;
  std::ifstream in_;
  std::vector<char> buffer_;  // one byte more than the data can fill, for a last '\n'
  size_t filled_ = 0;         // bytes of buffer_ that hold data
  size_t handedOut_ = 0;      // bytes of the block handed out last
  bool atEnd_ = false;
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
  // takes a value too small for a double as 0 and fails only on overflow,
  // which stands as the largest double, for the range check to refuse.
  std::istringstream token(std::string(begin, end));
  token.imbue(std::locale::classic());
  double parsed;
  if (token >> parsed) {
    value = parsed;
  } else {
    value = *begin == '-' ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
  }
  return true;
}

}  // namespace

bool EndsWith(const std::string& value, const std::string& suffix) {
  return value.size() >= suffix.size() && value.compare(value.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::istream& operator>>(std::istream& in, Point& point) { return in >> point.id >> point.x >> point.y; }

namespace {

// Collects points and hands them to a sink in batches.
class BatchedSink {
 public:
  explicit BatchedSink(PointSink& sink) : sink_(sink) { batch_.reserve(kBatch); }
  void Add(const Point& point) {
    batch_.push_back(point);
    if (batch_.size() == kBatch) Flush();
  }
  void Flush() {
    if (!batch_.empty()) sink_.Append(batch_.data(), batch_.size());
    batch_.clear();
  }

 private:
  static constexpr size_t kBatch = 1 << 16;
  PointSink& sink_;
  std::vector<Point> batch_;
};

inline const char* SkipBlanks(const char* p) {
  while (IsBlank(*p)) ++p;
  return p;
}

// The end of the field at `p`, which is not blank: the next blank or '\n'.
inline const char* FieldEnd(const char* p) {
  while (!IsBlank(*p) && *p != '\n') ++p;
  return p;
}

// The errors of one line of a text dataset, which starts at `line` and ends
// at its '\n'.
class TextLineError {
 public:
  TextLineError(const std::string& fileName, uint64_t number, const char* line)
      : fileName_(fileName), number_(number), line_(line), lineEnd_(line) {
    while (*lineEnd_ != '\n') ++lineEnd_;
  }

  [[noreturn]] void NotOneRecord() const {
    Throw(Shown(line_, lineEnd_) + " is not one record of three fields (identifier x y); each record stands on a " +
          "line of its own.");
  }

  // A field that is not a number of its kind; a line of other than three
  // fields is reported as such first.
  [[noreturn]] void BadField(int field, const char* begin, const char* end) const {
    if (FieldCount() != 3) NotOneRecord();
    Throw(Shown(begin, end) + " is not a valid " + kFieldNames[field] + ".");
  }

  [[noreturn]] void BadCoordinate(const std::string& fault) const { Throw(fault); }

  // The text of field `field` (0 to 2) of a line of three fields.
  std::string FieldText(int field) const {
    const char* begin = SkipBlanks(line_);
    for (int i = 0; i < field; ++i) begin = SkipBlanks(FieldEnd(begin));
    return Shown(begin, FieldEnd(begin));
  }

 private:
  int FieldCount() const {
    int count = 0;
    for (const char* p = SkipBlanks(line_); p != lineEnd_; p = SkipBlanks(FieldEnd(p))) ++count;
    return count;
  }

  // Control bytes in a line hint at a binary dataset that is read as text.
  bool LooksBinary() const {
    return std::any_of(line_, lineEnd_, [](char c) {
      const auto byte = static_cast<unsigned char>(c);
      return (byte < 0x20 && !IsBlank(c)) || byte == 0x7F;
    });
  }

  [[noreturn]] void Throw(const std::string& what) const {
    std::ostringstream message;
    message << "Dataset file " << Quoted(fileName_) << ", line " << number_ << ": " << what;
    if (LooksBinary()) {
      message << " The file is read as text: only a file whose name ends in \".bin\" is read as a binary dataset.";
    }
    throw ApplicationException(message.str());
  }

  const std::string& fileName_;
  uint64_t number_;
  const char* line_;
  const char* lineEnd_;
};

}  // namespace

void ReadTextDataset(const std::string& fileName, PointSink& sink) {
  LineBlockReader blocks(fileName);
  BatchedSink batches(sink);
  uint64_t lineNumber = 0;
  const char* p;
  const char* end;
  while (blocks.Next(p, end)) {
    // Every line of the block ends in '\n', which ends every scan below.
    while (p != end) {
      ++lineNumber;
      const char* const line = p;
      p = SkipBlanks(p);
      if (*p == '\n') {
        ++p;
        continue;
      }
      Point point{};
      for (int field = 0; field < 3; ++field) {
        if (*p == '\n') TextLineError(fileName, lineNumber, line).NotOneRecord();
        const char* const fieldEnd = FieldEnd(p);
        const bool ok = field == 0 ? ParseIdentifier(p, fieldEnd, point.id)
                                   : ParseCoordinate(p, fieldEnd, field == 1 ? point.x : point.y);
        if (!ok) TextLineError(fileName, lineNumber, line).BadField(field, p, fieldEnd);
        p = SkipBlanks(fieldEnd);
      }
      if (*p != '\n') TextLineError(fileName, lineNumber, line).NotOneRecord();
      ++p;
      if (!HasAcceptedCoordinates(point)) {
        const TextLineError error(fileName, lineNumber, line);
        for (int field = 1; field <= 2; ++field) {
          const std::string fault = CoordinateFault(field == 1 ? point.x : point.y, field, error.FieldText(field));
          if (!fault.empty()) error.BadCoordinate(fault);
        }
      }
      batches.Add(point);
    }
  }
  batches.Flush();
}

void ReadTextDataset(const std::string& fileName, std::vector<Point>& dataset) {
  VectorPointSink sink(dataset);
  ReadTextDataset(fileName, sink);
}

void ReadBinaryDataset(const std::string& fileName, PointSink& sink) {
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
  sink.Reserve(count);
  // Blocks of records read straight into Points: the record layout is Point's.
  constexpr uint64_t kBlock = uint64_t{1} << 20;
  std::vector<Point> block(static_cast<size_t>(std::min(count, kBlock)));
  for (uint64_t done = 0; done < count;) {
    const uint64_t records = std::min(kBlock, count - done);
    if (!in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(records * sizeof(Point)))) {
      ThrowReadError(fileName);
    }
    for (uint64_t i = 0; i < records; ++i) {
      if (!HasAcceptedCoordinates(block[i])) {
        for (int field = 1; field <= 2; ++field) {
          const double value = field == 1 ? block[i].x : block[i].y;
          const std::string fault = CoordinateFault(value, field, Shown(value));
          if (!fault.empty()) ThrowRecordError(fileName, done + i + 1, fault);
        }
      }
    }
    sink.Append(block.data(), static_cast<size_t>(records));
    done += records;
  }
}

void ReadBinaryDataset(const std::string& fileName, std::vector<Point>& dataset) {
  // A failed read leaves the vector as it was.
  std::vector<Point> points;
  VectorPointSink sink(points);
  ReadBinaryDataset(fileName, sink);
  if (dataset.empty()) {
    dataset = std::move(points);
  } else {
    dataset.insert(dataset.end(), points.begin(), points.end());
  }
}

void ReadDataset(const std::string& fileName, PointSink& sink) {
  if (EndsWith(fileName, ".bin")) {
    ReadBinaryDataset(fileName, sink);
  } else {
    ReadTextDataset(fileName, sink);
  }
}

void ReadDataset(const std::string& fileName, std::vector<Point>& dataset) {
  VectorPointSink sink(dataset);
  ReadDataset(fileName, sink);
}

namespace {

[[noreturn]] void ThrowIdentifierError(const std::string& fileName, uint64_t record, uint32_t id) {
  std::ostringstream message;
  message << "Input dataset file " << Quoted(fileName) << ", record " << record << ": identifier " << id << " where "
          << record << " is expected (input identifiers must run from 1 to N in file order).";
  throw ApplicationException(message.str());
}

// Passes the records on while their identifiers count 1, 2, 3, ...
class InputIdentifierCheck : public PointSink {
 public:
  InputIdentifierCheck(const std::string& fileName, PointSink& sink) : fileName_(fileName), sink_(sink) {}
  void Reserve(uint64_t count) override { sink_.Reserve(count); }
  void Append(const Point* points, size_t count) override {
    for (size_t i = 0; i < count; ++i) {
      if (points[i].id != records_ + i + 1) ThrowIdentifierError(fileName_, records_ + i + 1, points[i].id);
    }
    records_ += count;
    sink_.Append(points, count);
  }

 private:
  const std::string& fileName_;
  PointSink& sink_;
  uint64_t records_ = 0;
};

}  // namespace

void ReadInputDataset(const std::string& fileName, PointSink& sink) {
  InputIdentifierCheck check(fileName, sink);
  ReadDataset(fileName, check);
}

void ValidateInputIdentifiers(const std::string& fileName, const std::vector<Point>& dataset) {
  for (size_t i = 0; i < dataset.size(); ++i) {
    if (dataset[i].id != i + 1) ThrowIdentifierError(fileName, i + 1, dataset[i].id);
  }
}
