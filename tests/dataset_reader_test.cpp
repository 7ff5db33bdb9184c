// The text and ".bin" dataset readers, the suffix test, the identifier check
// and the in-memory problem's loading.
#include "knn/dataset_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "knn/all_knn_problem.h"
#include "test_util.h"

namespace {

// Text cases can spell out nan and inf, but a binary record holds the raw double, so these two
// feed BinaryImage directly.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The static type of the argument decides how many bytes are written: 8 for uint64_t or double, 4
// for uint32_t. Passing a plain int where a 64-bit count is meant would shift all that follows.
// Bytes come out in the host's own order, and T must be trivially copyable for memcpy to be valid.
template <class T>
void AppendBytes(std::string& bytes, const T& value) {
  char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  bytes.append(raw, sizeof(T));
}

// A ".bin" image: the count, then one 24-byte record per point with
// `reserved` in the 4 bytes after the identifier.
std::string BinaryImage(uint64_t count, const std::vector<Point>& records, uint32_t reserved = 0xDEADBEEF) {
  // `count` is written as given and never compared with records.size(), so a case can declare more
  // or fewer records than the image holds. With kThree the image is 8 + 3 * 24 = 80 bytes.
  std::string bytes;
  AppendBytes(bytes, count);
  // Fields are appended one by one rather than as a whole Point, so no struct padding gets in and
  // the 4 reserved bytes have a known value.
  for (const Point& p : records) {
    AppendBytes(bytes, p.id);
    AppendBytes(bytes, reserved);
    AppendBytes(bytes, p.x);
    AppendBytes(bytes, p.y);
  }
  return bytes;
}

// Shared by the text and the binary tables as the expected result. It must stay defined above
// them: they copy it while the file's globals are initialised, which happens in order of
// definition.
const std::vector<Point> kThree = {{1, 0.25, 0.75}, {2, -1.5, 2e-3}, {3, 1e10, 0.0}};

// Every test works in a fresh directory, so file names in messages are short.
class DatasetFileTest : public testing::Test {
 protected:
  // Writes `bytes` to `name` and reads it back with `reader`.
  std::vector<Point> Read(void (*reader)(const std::string&, std::vector<Point>&), const std::string& name,
                          const std::string& bytes) {
    WriteFile(name, bytes);
    // Starts empty because the readers append; the result is then only what this one file
    // produced.
    std::vector<Point> points;
    reader(name, points);
    return points;
  }

  // The order of these two members matters: dir_ is built first, since cwd_ takes its path, and is
  // destroyed last, after cwd_ has gone.
  TempDir dir_;
  ScopedWorkingDirectory cwd_{dir_.path()};
};

// `name` becomes part of the test's name, so it has to be unique within its table and made of
// letters, digits or underscores. `text` is the whole file and `points` the records expected from
// it, in file order.
struct TextCase {
  const char* name;
  std::string text;
  std::vector<Point> points;
};

// Blanks between fields may be spaces, tabs, \r, \f or \v, in any number, and lines holding
// nothing else yield no record. Number limits are probed at both ends: 4294967295 is 2^32 - 1, the
// largest 32-bit identifier, 4.9e-324 is the smallest positive double and must survive, while
// 1e-400 is below it and becomes zero. Repeated or unordered identifiers pass here because the
// reader does not judge them.
const TextCase kTextCases[] = {
    {"ThreePerLine", "1 0.25 0.75\n2 -1.5 2e-3\n3 1e10 0\n", kThree},
    {"NoLineEndAtTheEnd", "1 0.25 0.75\n2 -1.5 2e-3\n3 1e10 0", kThree},
    {"CrLfLineEnds", "1 0.25 0.75\r\n2 -1.5 2e-3\r\n3 1e10 0\r\n", kThree},
    {"TabsOtherBlanksAndBlankLines", "\n\t1\t0.25 0.75\r\n\r\n \t\n  2 -1.5\t\t2e-3 \n3\f1e10\v0 \n\n", kThree},
    {"PlusSignsAndExponents", "+1 +25e-2 7.5E-1\n+2 -15e-1 +2.0e-3\n3 1E+10 -0\n", kThree},
    {"LeadingAndTrailingDots", "1 .25 .75\n2 -1.5 .002\n3 10000000000. 0.\n", kThree},
    {"EmptyFile", "", {}},
    {"OnlyWhitespace", " \n\t\r\n", {}},
    {"LargestIdentifier", "4294967295 0 0", {{4294967295u, 0.0, 0.0}}},
    {"AnyIdentifiers", "0 1 1\n0 2 2\n9 3 3\n", {{0, 1, 1}, {0, 2, 2}, {9, 3, 3}}},
    {"UnderflowReadsAsZero", "1 1e-400 -1e-400", {{1, 0.0, -0.0}}},
    {"Subnormal", "1 4.9e-324 1e-310", {{1, 4.9e-324, 1e-310}}},
    {"CoordinateBoundIsAccepted", "1 1e153 -1e153\n", {{1, 1e153, -1e153}}},
};

// The parameter interface is mixed in here rather than in the base fixture, so plain TEST_F tests
// can use DatasetFileTest as well.
class TextDatasetTest : public DatasetFileTest, public testing::WithParamInterface<TextCase> {};

TEST_P(TextDatasetTest, ReadsEveryRecord) {
  const std::vector<Point> points = Read(ReadTextDataset, "data.txt", GetParam().text);
  const std::vector<Point>& expected = GetParam().points;
  // This has to be an ASSERT: std::mismatch below is given no end for `expected`, so with fewer
  // expected points than read ones it would run past the end.
  ASSERT_EQ(points.size(), expected.size());
  const auto [got, wanted] = std::mismatch(points.begin(), points.end(), expected.begin());
  // The streamed text is evaluated only when the check fails, so `got` is not dereferenced when it
  // equals end(). Record numbers start at 1: a mismatch at offset 1 is reported as record 2.
  EXPECT_TRUE(got == points.end()) << "record " << (got - points.begin()) + 1 << " is " << *got << ", not " << *wanted;
}

// The generator makes a failing case show up under its own name instead of its index in the table.
INSTANTIATE_TEST_SUITE_P(Cases, TextDatasetTest, testing::ValuesIn(kTextCases),
                         [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// Files of more than one read block of the reader (4 MiB): records across
// block boundaries, and lines longer than a block.
TEST_F(DatasetFileTest, LinesAcrossReadBlocks) {
  std::string manyRecords;
  std::vector<Point> manyPoints;
  // Each record takes more than 30 bytes, so the text passes 9 million bytes and spans more than
  // two blocks of 4 MiB (4194304 bytes). The coordinates are long on purpose, which makes a block
  // boundary likely to fall inside a number.
  for (uint32_t id = 1; id <= 300000; ++id) {
    manyRecords += std::to_string(id) + " 0.000000000000000125 -987654321.5\n";
    manyPoints.push_back({id, 0.000000000000000125, -987654321.5});
  }
  // In the second case 5 << 20 is 5242880 blanks, more than a block, so the first block holds
  // neither a field nor a line end and the record begins in the next one. The tabs after it form a
  // last line, without a line end, that must add no record.
  const TextCase cases[] = {
      {"RecordsAcrossReadBlocks", manyRecords, manyPoints},
      {"LinesLongerThanAReadBlock",
       std::string(5 << 20, ' ') + "1 0.25 0.75\n" + std::string(5 << 20, '\t'),
       {kThree[0]}},
  };
  for (const TextCase& c : cases) {
    const std::vector<Point> points = Read(ReadTextDataset, "data.txt", c.text);
    EXPECT_EQ(points.size(), c.points.size()) << c.name;
    // Comparing through a bool keeps the failure output to the case name instead of dumping
    // points; the size check before it tells lost records from altered ones.
    EXPECT_TRUE(points == c.points) << c.name;
  }
}

// Serves both formats, hence `bytes`, which may contain NULs. `message` is compared in full, so a
// change to a reader's wording has to be repeated in these tables.
struct ErrorCase {
  const char* name;
  std::string bytes;
  std::string message;
};

// A field of a ".bin" record, read as text.
const std::string kBinaryBytes("P\x00\x00\x00\x01\x00\x00\x00", 8);
// Starts with a space because it follows a complete sentence. Among the cases below only the two
// with bytes such as \x00 and \x03 expect it; a tab, a \r or the non-ASCII bytes C2 BD do not
// bring it up.
const std::string kReadAsText =
    " The file is read as text: only a file whose name ends in \".bin\" is read as a binary dataset.";
const std::string kNotOneRecord =
    " is not one record of three fields (identifier x y); each record stands on a line of its own.";
// At the bound two points differ by at most 2e153 per axis, so a squared distance is at most 2 *
// 4e306 = 8e306, which still fits below the double maximum of about 1.8e308. Both formats share
// this ending.
const std::string kRange = " is outside the accepted range [-1e+153, 1e+153].";

// Checks run in a fixed order: the field count of the line first, then the fields. NUL is not a
// blank, so kBinaryBytes, built with an explicit length to keep its NULs, counts as one field;
// with two numbers after it the line has three fields and fails on the identifier instead. 1e309
// is too large for a double yet gets the range message, while a written inf is called not finite.
// LongFieldCut has 51 characters, of which 40 are shown, with the dots after the closing quote.
const ErrorCase kTextErrorCases[] = {
    {"WordForX", "1 abc 0.5", "Dataset file 'data.txt', line 1: 'abc' is not a valid x coordinate."},
    {"DecimalComma", "1 0.5 0.5\n2 0,5 0,5", "Dataset file 'data.txt', line 2: '0,5' is not a valid x coordinate."},
    {"TrailingGarbageOnY", "1 0.5 0.5abc", "Dataset file 'data.txt', line 1: '0.5abc' is not a valid y coordinate."},
    {"HexadecimalX", "1 0x10 0", "Dataset file 'data.txt', line 1: '0x10' is not a valid x coordinate."},
    {"DoubleSign", "1 +-0.5 0", "Dataset file 'data.txt', line 1: '+-0.5' is not a valid x coordinate."},
    {"LoneSign", "+ 0 0", "Dataset file 'data.txt', line 1: '+' is not a valid identifier."},
    {"NegativeIdentifier", "-1 0 0", "Dataset file 'data.txt', line 1: '-1' is not a valid identifier."},
    {"IdentifierAbove32Bits", "1 0 0\n4294967296 0 0",
     "Dataset file 'data.txt', line 2: '4294967296' is not a valid identifier."},
    {"FractionalIdentifier", "1.5 0 0", "Dataset file 'data.txt', line 1: '1.5' is not a valid identifier."},
    {"NaN", "1 0 0\n2 nan 0", "Dataset file 'data.txt', line 2: x coordinate 'nan' is not finite."},
    {"Infinity", "1 0 -inf", "Dataset file 'data.txt', line 1: y coordinate '-inf' is not finite."},
    // Coordinates beyond 1e153 could make a squared distance overflow.
    {"OverflowingCoordinate", "1 0 1e309", "Dataset file 'data.txt', line 1: y coordinate '1e309'" + kRange},
    {"CoordinateAboveTheBound", "1 1e300 1e300", "Dataset file 'data.txt', line 1: x coordinate '1e300'" + kRange},
    {"CoordinateJustBelowMinusTheBound", "1 0 0\n2 0.5 -1.0000000000000002e153",
     "Dataset file 'data.txt', line 2: y coordinate '-1.0000000000000002e153'" + kRange},
    // One record per line: a line of other than three fields is refused,
    // before a field on it that is not a number.
    {"OnePerLine", "1\n0.25\n0.75\n2\n-1.5\n2e-3\n3\n1e10\n0", "Dataset file 'data.txt', line 1: '1'" + kNotOneRecord},
    {"AllOnOneLine", "1 0.25 0.75 2 -1.5 2e-3 3 1e10 0",
     "Dataset file 'data.txt', line 1: '1 0.25 0.75 2 -1.5 2e-3 3 1e10 0'" + kNotOneRecord},
    {"RecordsSplitOverLines", "1 10 20\n2 30\n3 40 50\n4 60\n5 70 80\n6 90\n7 11 12\n",
     "Dataset file 'data.txt', line 2: '2 30'" + kNotOneRecord},
    {"CutShortAfterX", "1 0.5 0.5\n2 0.5\n", "Dataset file 'data.txt', line 2: '2 0.5'" + kNotOneRecord},
    {"CutShortAfterIdentifier", "1 0.5 0.5\n2", "Dataset file 'data.txt', line 2: '2'" + kNotOneRecord},
    {"FourFields", "1 0.5 0.5 7\r\n", "Dataset file 'data.txt', line 1: '1 0.5 0.5 7\\r'" + kNotOneRecord},
    {"FieldCountBeforeAField", "1 abc", "Dataset file 'data.txt', line 1: '1 abc'" + kNotOneRecord},
    {"LineNumberCountsBlankLines", "\n1 0 0\r\n\r\n \n2 0 zero\n",
     "Dataset file 'data.txt', line 5: 'zero' is not a valid y coordinate."},
    // Bytes outside printable ASCII are escaped, a long text is cut, control
    // bytes suggest a binary dataset without its ".bin".
    {"TabShownEscaped", "1\t2", "Dataset file 'data.txt', line 1: '1\\t2'" + kNotOneRecord},
    {"NonAsciiBytesEscaped", "1 0.5 \xC2\xBD",
     "Dataset file 'data.txt', line 1: '\\xC2\\xBD' is not a valid y coordinate."},
    {"BackslashEscaped", "1 0\\5 0", "Dataset file 'data.txt', line 1: '0\\\\5' is not a valid x coordinate."},
    {"LongFieldCut", "1 " + std::string(50, '7') + "x 0",
     "Dataset file 'data.txt', line 1: '" + std::string(40, '7') + "'... is not a valid x coordinate."},
    {"BinaryRecordAsText", kBinaryBytes + " 0.5 0.5\n",
     "Dataset file 'data.txt', line 1: 'P\\x00\\x00\\x00\\x01\\x00\\x00\\x00' is not a valid identifier." +
         kReadAsText},
    {"BinaryLineAsText", std::string("\x03\x00\x00\x00", 4) + "\n",
     "Dataset file 'data.txt', line 1: '\\x03\\x00\\x00\\x00'" + kNotOneRecord + kReadAsText},
};

class TextDatasetErrorTest : public DatasetFileTest, public testing::WithParamInterface<ErrorCase> {};

TEST_P(TextDatasetErrorTest, NamesTheFileAndTheRecord) {
  // ErrorText yields "<no exception>" when nothing is thrown, so a reader that accepts a bad file
  // fails here with a readable difference.
  EXPECT_EQ(ErrorText([&] { Read(ReadTextDataset, "data.txt", GetParam().bytes); }), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextDatasetErrorTest, testing::ValuesIn(kTextErrorCases),
                         [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

struct BinaryCase {
  const char* name;
  std::string bytes;
  std::vector<Point> points;
};

// The declared count rules: a count of 2 over three records returns the first two, and whatever
// follows the counted records is ignored, be it whole records or 14 stray bytes. A file of zero
// bytes is an empty dataset, not a file with its count cut off.
const BinaryCase kBinaryCases[] = {
    {"CountN", BinaryImage(3, kThree), kThree},
    {"CountNMinus1", BinaryImage(2, kThree), {kThree[0], kThree[1]}},
    {"CountZeroIgnoresRecords", BinaryImage(0, kThree), {}},
    {"CountZeroAlone", BinaryImage(0, {}), {}},
    {"TrailingBytesIgnored", BinaryImage(3, kThree) + "partial record", kThree},
    {"ReservedBytesIgnored", BinaryImage(3, kThree, 0xFFFFFFFFu), kThree},
    {"EmptyFile", "", {}},
    {"AnyIdentifiers", BinaryImage(2, {{0, 1, 1}, {0xFFFFFFFFu, -2, 2}}), {{0, 1, 1}, {0xFFFFFFFFu, -2, 2}}},
    {"CoordinateBoundIsAccepted", BinaryImage(1, {{1, -1e153, 1e153}}), {{1, -1e153, 1e153}}},
};

class BinaryDatasetTest : public DatasetFileTest, public testing::WithParamInterface<BinaryCase> {};

TEST_P(BinaryDatasetTest, ReadsTheCountedRecords) {
  EXPECT_EQ(Read(ReadBinaryDataset, "data.bin", GetParam().bytes), GetParam().points);
}

INSTANTIATE_TEST_SUITE_P(Cases, BinaryDatasetTest, testing::ValuesIn(kBinaryCases),
                         [](const testing::TestParamInfo<BinaryCase>& info) { return std::string(info.param.name); });

// CutInsideARecord keeps 8 + 48 + 23 = 79 of 80 bytes, so one missing byte costs the whole third
// record. The huge counts guard against a size computed in 64 bits: 2^62 * 24 wraps to 0, which
// would make any file look long enough. std::nextafter gives the first double below -1e153, and
// the message must print enough digits to tell it from the bound.
const ErrorCase kBinaryErrorCases[] = {
    {"CountNPlus1", BinaryImage(4, kThree), "Dataset file 'data.bin' declares 4 records but holds only 3."},
    {"CutInsideARecord", BinaryImage(3, kThree).substr(0, 8 + 24 * 2 + 23),
     "Dataset file 'data.bin' declares 3 records but holds only 2."},
    {"CountNoFileCanHold", BinaryImage(uint64_t{1} << 62, {}),
     "Dataset file 'data.bin' declares 4611686018427387904 records but holds only 0."},
    {"LargestCount", BinaryImage(UINT64_MAX, kThree),
     "Dataset file 'data.bin' declares 18446744073709551615 records but holds only 3."},
    {"FewerThan8Bytes", std::string("\x01\x00\x00\x00\x00", 5),
     "Dataset file 'data.bin' is too short to hold its 8-byte record count."},
    {"NaNX", BinaryImage(3, {kThree[0], {2, kNaN, 0.5}, kThree[2]}),
     "Dataset file 'data.bin', record 2: x coordinate nan is not finite."},
    {"InfinityY", BinaryImage(1, {{1, 0.5, kInf}}),
     "Dataset file 'data.bin', record 1: y coordinate inf is not finite."},
    {"NegativeInfinityX", BinaryImage(2, {kThree[0], {2, -kInf, 0.5}}),
     "Dataset file 'data.bin', record 2: x coordinate -inf is not finite."},
    {"CoordinateAboveTheBound", BinaryImage(1, {{1, 1e300, 0.5}}),
     "Dataset file 'data.bin', record 1: x coordinate 1e+300" + kRange},
    {"CoordinateJustBelowMinusTheBound", BinaryImage(2, {kThree[0], {2, 0.5, std::nextafter(-1e153, -kInf)}}),
     "Dataset file 'data.bin', record 2: y coordinate -1.0000000000000002e+153" + kRange},
};

class BinaryDatasetErrorTest : public DatasetFileTest, public testing::WithParamInterface<ErrorCase> {};

TEST_P(BinaryDatasetErrorTest, SaysWhatIsWrong) {
  EXPECT_EQ(ErrorText([&] { Read(ReadBinaryDataset, "data.bin", GetParam().bytes); }), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Cases, BinaryDatasetErrorTest, testing::ValuesIn(kBinaryErrorCases),
                         [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST_F(DatasetFileTest, MissingFileOrDirectoryCannotBeOpened) {
  // On POSIX systems a directory can often be opened for reading and only the read fails, so
  // directories need their own cases. Both suffixes are used to send ReadDataset through each
  // reader.
  std::filesystem::create_directory("folder.txt");
  std::filesystem::create_directory("folder.bin");
  std::vector<Point> points;
  for (const char* name : {"missing.txt", "missing.bin", "folder.txt", "folder.bin"}) {
    EXPECT_EQ(ErrorText([&] { ReadDataset(name, points); }), "Cannot open dataset file '" + std::string(name) + "'.");
  }
  EXPECT_TRUE(points.empty());
}

TEST_F(DatasetFileTest, ReadersAppendToTheDataset) {
  // The point already present shows that neither reader clears the vector; the second read then
  // has to keep the first one's record too.
  std::vector<Point> points = {{9, 9, 9}};
  WriteFile("data.txt", "1 0.25 0.75");
  ReadTextDataset("data.txt", points);
  WriteFile("data.bin", BinaryImage(1, {{2, 0.5, 0.5}}));
  ReadBinaryDataset("data.bin", points);
  EXPECT_EQ(points, (std::vector<Point>{{9, 9, 9}, {1, 0.25, 0.75}, {2, 0.5, 0.5}}));
}

TEST(EndsWithTest, ExactByteSuffix) {
  struct Case {
    const char* value;
    const char* suffix;
    bool expected;
  };
  // "bin" is shorter than the suffix, so a length check must come before any comparison from the
  // end. An empty suffix matches every value, including an empty one.
  const Case cases[] = {
      {"points.bin", ".bin", true},
      {".bin", ".bin", true},
      {"points.BIN", ".bin", false},
      {"bin", ".bin", false},
      {"points.bin.txt", ".bin", false},
      {"pointsbin", ".bin", false},
      {"", "", true},
      {"abc", "", true},
      {"", ".bin", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EndsWith(c.value, c.suffix), c.expected) << "'" << c.value << "' ends with '" << c.suffix << "'";
  }
}

TEST(PointExtractionTest, ReadsIdentifierXAndY) {
  std::istringstream in("5 0.25 0.75 6 0.5");
  Point p{};
  ASSERT_TRUE(in >> p);
  EXPECT_EQ(p, (Point{5, 0.25, 0.75}));
  // The stream still holds 6 and 0.5, so extraction gets through two fields before it runs out.
  // The contents of `p` are not checked after the failure.
  EXPECT_FALSE(in >> p) << "a record without y fails";
}

TEST(ValidateInputIdentifiersTest, IdentifiersMustRunFrom1ToN) {
  struct Case {
    std::vector<uint32_t> ids;
    const char* message;  // empty: accepted
  };
  // Record i, counted from 1, must carry identifier i, and the first one that does not is
  // reported: in {1, 3, 2} that is record 2, although record 3 is wrong as well. A duplicate, as
  // in {1, 2, 2}, is caught by the same rule, and an empty dataset is accepted.
  const Case cases[] = {
      {{}, ""},
      {{1, 2, 3}, ""},
      {{0, 1, 2},
       "Input dataset file 'in.txt', record 1: identifier 0 where 1 is expected (input identifiers must run from 1 "
       "to N in file order)."},
      {{1, 3, 2},
       "Input dataset file 'in.txt', record 2: identifier 3 where 2 is expected (input identifiers must run from 1 "
       "to N in file order)."},
      {{1, 2, 2},
       "Input dataset file 'in.txt', record 3: identifier 2 where 3 is expected (input identifiers must run from 1 "
       "to N in file order)."},
      {{2},
       "Input dataset file 'in.txt', record 1: identifier 2 where 1 is expected (input identifiers must run from 1 "
       "to N in file order)."},
  };
  for (const Case& c : cases) {
    std::vector<Point> points;
    for (uint32_t id : c.ids) points.push_back({id, 0.0, 0.0});
    // An empty message is detected by its first character being NUL and is turned into the text
    // ErrorText gives when nothing is thrown.
    const std::string expected = *c.message ? c.message : "<no exception>";
    EXPECT_EQ(ErrorText([&] { ValidateInputIdentifiers("in.txt", points); }), expected) << "case " << (&c - cases);
  }
}

TEST_F(DatasetFileTest, LoadDataChoosesTheFormatBySuffix) {
  WriteFile("points.txt", "1 0.25 0.75\n2 -1.5 2e-3\n3 1e10 0\n");
  WriteFile("points.BIN", "1 0.25 0.75\n2 -1.5 2e-3\n3 1e10 0\n");  // text: the suffix test is case-sensitive
  // This must be a different file from points.BIN, so the test needs a file system that tells
  // upper from lower case. The two hold the same points in different formats, and choosing the
  // wrong reader for either would not produce kThree.
  WriteFile("points.bin", BinaryImage(3, kThree));
  WriteFile(".bin", BinaryImage(3, kThree));
  for (const char* input : {"points.txt", "points.BIN", "points.bin", ".bin"}) {
    for (const char* training : {"points.txt", "points.bin"}) {
      // Input and training formats are chosen independently, so each of the four input names is
      // paired with both training formats, eight loads in all.
      AllKnnProblem problem(input, training, 2);
      problem.LoadData();
      EXPECT_EQ(problem.GetInputDataset(), kThree) << input;
      EXPECT_EQ(problem.GetTrainingDataset(), kThree) << training;
      EXPECT_EQ(problem.GetInputDatasetSize(), 3u);
      EXPECT_EQ(problem.GetTrainingDatasetSize(), 3u);
      EXPECT_GE(problem.loadDuration, 0.0);
    }
  }
}

// Only the input identifiers must run from 1 to N; training identifiers are
// copied into the neighbour lists as they are.
TEST_F(DatasetFileTest, LoadDataChecksOnlyInputIdentifiers) {
  // The same two files are used in both roles below, which shows that the role and not the content
  // decides: 5, 5, 0 is fine for training, but as input it fails at record 1.
  WriteFile("good.txt", "1 0 0\n2 1 1\n");
  WriteFile("odd.txt", "5 0 0\n5 1 1\n0 2 2\n");
  AllKnnProblem accepted("good.txt", "odd.txt", 1);
  accepted.LoadData();
  EXPECT_EQ(accepted.GetTrainingDatasetSize(), 3u);

  AllKnnProblem rejected("odd.txt", "good.txt", 1);
  EXPECT_EQ(ErrorText([&] { rejected.LoadData(); }),
            "Input dataset file 'odd.txt', record 1: identifier 5 where 1 is expected (input identifiers must run "
            "from 1 to N in file order).");
}

TEST_F(DatasetFileTest, LoadDataReportsAMissingTrainingFile) {
  // The input file is valid, so the error can only come from the training file, and it carries the
  // reader's own message unchanged.
  WriteFile("good.txt", "1 0 0");
  AllKnnProblem problem("good.txt", "missing.txt", 1);
  EXPECT_EQ(ErrorText([&] { problem.LoadData(); }), "Cannot open dataset file 'missing.txt'.");
}

}  // namespace
