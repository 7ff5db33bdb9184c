// The built knnbench program, run in a fresh working directory per test: the
// usage text, the arguments, the console lines, the report, the neighbour
// files, and every bad input or output failure ending in "Exception: ".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/variant_factory.h"
#include "brute_oracle.h"
#include "test_datasets.h"
#include "test_util.h"

extern char** environ;

namespace {

const char* const kUsage =
    "Argument error. Please enter:\n"
    "Argument 1: The number of the nearest neighbors of the query,\n"
    "Argument 2: The file of the input dataset,\n"
    "Argument 3: The file of the training dataset,\n"
    "Argument 4: The number of threads (optional)\n"
    "Argument 5: The accuracy to use for comparing results (optional)\n"
    "Argument 6: The number of stripes (optional)\n"
    "Argument 7: Save results of each algorithm to a text file (0/1, optional)\n"
    "Argument 8: Compare results of each algorithm with results of the first algorithm (0/1, optional)\n"
    "Argument 9: Enable/Disable algorithms (bitstream of 30 digits 0 or 1, e.g. 01100110011110, optional)\n"
    "Argument 10: Megabytes of physical memory to use for external memory algorithms (int, optional)\n";

const char* const kHeader =
    "Algorithm;Total Duration;Sorting Duration;Total Heap Additions;Min. Heap Additions;Max. Heap Additions;Avg. "
    "Heap Additions;NumberOfStripes;HasAllocationError;PendingPoints;NumFirstPassWindows;NumSecondPassWindows;"
    "CommitWindow Duration;Final Sorting Duration;Differences;First 5 different point ids";

// A number of the console and report: digits grouped by threes with '.'.
std::string Grouped(uint64_t value) {
  std::string digits = std::to_string(value);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ".");
  return digits;
}

// A double in fixed notation with three decimals, ',' as decimal point.
std::string Fixed3(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", value);
  const std::string s = text;
  const size_t point = s.find('.');
  return Grouped(std::stoull(s.substr(0, point))) + "," + s.substr(point + 1);
}

const char* const kDuration = "[0-9.]+,[0-9]{3}";                // fixed, 3 decimals
const char* const kLoadTime = "[0-9]+(,[0-9]+)?(e[-+][0-9]+)?";  // default notation
const char* const kStamp = "[0-9]{14}";

std::string UtcStamp(std::time_t seconds) {
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  std::ostringstream text;
  text << std::put_time(&utc, "%Y%m%d%H%M%S");
  return text.str();
}

std::string TextDataset(const std::vector<Point>& points) {
  std::string text;
  char line[96];
  for (const Point& p : points) {
    std::snprintf(line, sizeof line, "%" PRIu32 " %.17g %.17g\n", p.id, p.x, p.y);
    text += line;
  }
  return text;
}

std::string BinaryDataset(uint64_t count, const std::vector<Point>& points) {
  std::string bytes(reinterpret_cast<const char*>(&count), 8);
  for (const Point& p : points) bytes.append(reinterpret_cast<const char*>(&p), sizeof p);
  return bytes;
}

struct Outcome {
  int exitCode;
  std::string out;
  std::string err;
};

struct RunOptions {
  rlim_t maxFileSize = RLIM_INFINITY;    // bytes any one file may hold
  rlim_t maxOpenFiles = 0;               // 0: unchanged
  bool workDirRemoved = false;           // run in a working directory that no longer exists
  std::vector<std::string> environment;  // "NAME=value" entries replacing the inherited NAME
};

class CliTest : public testing::Test {
 protected:
  CliTest() { std::filesystem::create_directory(work_); }

  std::string Work(const std::string& name) const { return (work_ / name).string(); }
  std::vector<std::string> WorkFiles() const { return ListDir(work_); }

  // The entries of the working directory whose names match `pattern`.
  std::vector<std::string> WorkFilesMatching(const std::string& pattern) const {
    std::vector<std::string> names;
    for (const std::string& name : WorkFiles()) {
      if (FullMatch(name, pattern)) names.push_back(name);
    }
    return names;
  }

  // Runs knnbench with `args` in the working directory, with TZ=UTC.
  Outcome Run(const std::vector<std::string>& args, const RunOptions& options = {}) const {
    return Finish(Start(args, options));
  }

  struct Child {
    pid_t pid;
    int out;  // read end of its standard output
    std::string errPath;
  };

  // Starts knnbench; Finish collects it.
  Child Start(const std::vector<std::string>& args, const RunOptions& options = {}) const {
    std::vector<std::string> argStorage = {KNNBENCH_PATH};
    argStorage.insert(argStorage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStorage) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStorage = options.environment;
    envStorage.push_back("TZ=UTC");
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('=') + 1);
      const bool replaced = std::any_of(envStorage.begin(), envStorage.end(),
                                        [&](const std::string& own) { return own.rfind(name, 0) == 0; });
      if (!replaced) envStorage.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : envStorage) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string workDir = work_.string();
    const std::string errPath = dir_ / ("stderr" + std::to_string(children_++) + ".txt");

    int pipeFds[2];
    if (pipe(pipeFds) != 0) std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(pipeFds[1], 1);
      const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(errFd, 2);
      if (close_range(3, ~0u, 0) != 0) {
        for (int fd = 3; fd < 1024; ++fd) close(fd);
      }
      if (chdir(workDir.c_str()) != 0) _exit(126);
      if (options.workDirRemoved && rmdir(workDir.c_str()) != 0) _exit(126);
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of killing
      const rlimit fileSize{options.maxFileSize, options.maxFileSize};
      if (options.maxFileSize != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &fileSize) != 0) _exit(126);
      const rlimit openFiles{options.maxOpenFiles, options.maxOpenFiles};
      if (options.maxOpenFiles != 0 && setrlimit(RLIMIT_NOFILE, &openFiles) != 0) _exit(126);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(pipeFds[1]);
    return {pid, pipeFds[0], errPath};
  }

  static Outcome Finish(const Child& child) {
    Outcome outcome{-1, "", ""};
    char buffer[4096];
    for (ssize_t n; (n = read(child.out, buffer, sizeof buffer)) > 0;) outcome.out.append(buffer, n);
    close(child.out);
    int status = 0;
    waitpid(child.pid, &status, 0);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.err = ReadFile(child.errPath);
    return outcome;
  }

  TempDir dir_;
  std::filesystem::path work_ = dir_.path() / "work";
  mutable int children_ = 0;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The external variants' phase and window messages, and STXXL's banner.
const char* const kExternalMessage =
    "split stripes start|split stripes end|first pass started|first pass ended|second pass started|"
    "second pass ended|neighbors sort start|neighbors sort end|pending points [0-9.]+ [0-9.]+|"
    "reserved memory [0-9.]+|got window [0-9.]+ [0-9.]+|commit window started|commit window ended|"
    "processed window|\\[STXXL-MSG\\] .*";

// The lines of `text` other than those of kExternalMessage.
std::vector<std::string> LinesWithoutExternalMessages(const std::string& text) {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(text)) {
    if (!FullMatch(line, kExternalMessage)) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Fields(const std::string& row) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t end; (end = row.find(';', start)) != std::string::npos; start = end + 1) {
    fields.push_back(row.substr(start, end - start));
  }
  fields.push_back(row.substr(start));
  return fields;
}

// --- Usage text --------------------------------------------------------------

TEST_F(CliTest, FewerThanThreeArgumentsPrintTheUsage) {
  const std::vector<std::vector<std::string>> cases = {{}, {"3"}, {"3", "input.txt"}};
  for (const auto& args : cases) {
    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.out, kUsage) << args.size() << " arguments";
    EXPECT_EQ(outcome.exitCode, 1) << args.size() << " arguments";
    EXPECT_TRUE(WorkFiles().empty()) << args.size() << " arguments";
  }
}

// --- A whole run checked against the oracle ------------------------------------

// The small problem most runs use: 1.234 input points (so counts show their
// thousands separator), 60 training points, no distance ties.
class CliRunTest : public CliTest {
 protected:
  CliRunTest() {
    WriteFile(Work("input.txt"), TextDataset(input_));
    WriteFile(Work("training.txt"), TextDataset(training_));
  }

  std::vector<std::string> Args(const std::vector<std::string>& optional) const {
    std::vector<std::string> args = {std::to_string(k_), "input.txt", "training.txt"};
    args.insert(args.end(), optional.begin(), optional.end());
    return args;
  }

  std::string ReadLinePattern() const {
    return "Read " + Literal(Grouped(input_.size())) + " input points and " + Literal(Grouped(training_.size())) +
           " training points in " + kLoadTime + " seconds";
  }

  // Heap-addition columns 4 to 7 as the oracle counts them, as patterns.
  std::vector<std::string> HeapColumns() const {
    uint64_t total = 0, min = UINT64_MAX, max = 0;
    for (const Point& p : input_) {
      const uint64_t a = OracleHeapAdditions(p, training_, k_);
      total += a;
      min = std::min(min, a);
      max = std::max(max, a);
    }
    return {Literal(Grouped(total)), Literal(Grouped(min)), Literal(Grouped(max)),
            Literal(Fixed3(static_cast<double>(total) / static_cast<double>(input_.size())))};
  }

  std::string NeighbourFileText() const {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    for (const Point& p : input_) {
      text << p.id;
      for (const auto& [id, distance] : OracleNeighbors(p, training_, k_)) {
        text << "\t(";
        if (id == 0) {
          text << "NULL";
        } else {
          text << id;
        }
        text << " " << distance << ")";
      }
      text << "\n";
    }
    return text.str();
  }

  // Console line of a run of `title`, with `summary` appended.
  std::string StatisticsPattern(const std::string& title, const std::string& summary) const {
    const std::vector<std::string> heap = HeapColumns();
    return title + " duration: " + kDuration + " sorting 0,000 seconds  totalAdd: " + heap[0] + " minAdd: " + heap[1] +
           " maxAdd: " + heap[2] + " avgAdd: " + heap[3] +
           " numStripes: 0 hasAllocationError: 0 numPendingPoints: 0 numFirstPassWindows: 0 numSecondPassWindows: 0 "
           "commitWindow: 0,000 seconds  finalSorting: 0,000 seconds " +
           summary;
  }

  // Report row of a run of `title` ending with columns 15 and 16.
  std::string RowPattern(const std::string& title, const std::string& last) const {
    const std::vector<std::string> heap = HeapColumns();
    return title + ";" + kDuration + ";0,000;" + heap[0] + ";" + heap[1] + ";" + heap[2] + ";" + heap[3] +
           ";0;0;0;0;0;0,000;0,000;" + last;
  }

  // The one report file of the working directory, as lines.
  std::vector<std::string> ReportLines() const {
    const std::vector<std::string> reports = WorkFilesMatching("results_.*");
    EXPECT_EQ(reports.size(), 1u);
    if (reports.size() != 1) return {};
    return Lines(ReadFile(Work(reports[0])));
  }

  const uint64_t k_ = 4;
  const std::vector<Point> input_ = UniformPoints(1234, 201);
  const std::vector<Point> training_ = UniformPoints(60, 202);
};

// Titles of every variant of this build, in bit order.
std::vector<std::string> AllTitles() {
  std::vector<std::string> titles;
  for (const auto& variant : CreateVariants(RunSettings{})) titles.push_back(variant->GetTitle());
  return titles;
}

// Three arguments: every variant of this build runs with the defaults, saves
// its neighbours and is compared with the first.
TEST_F(CliRunTest, DefaultsRunEveryVariantSaveAndCompare) {
  const std::vector<std::string> titles = AllTitles();
  ASSERT_GE(titles.size(), 3u);
  const std::string first = UtcStamp(std::time(nullptr));
  const Outcome outcome = Run(Args({}));
  const std::string last = UtcStamp(std::time(nullptr));
  ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;

  // A "Read " line of the in-memory problem and one of the external problem.
  const std::vector<std::string> lines = LinesWithoutExternalMessages(outcome.out);
  ASSERT_EQ(lines.size(), titles.size() + 2) << outcome.out;
  EXPECT_TRUE(FullMatch(lines[0], ReadLinePattern())) << lines[0];
  EXPECT_TRUE(FullMatch(lines[1], ReadLinePattern())) << lines[1];
  EXPECT_TRUE(FullMatch(lines[2], StatisticsPattern("Brute force", ""))) << lines[2];
  EXPECT_TRUE(FullMatch(lines[3], StatisticsPattern("Brute force parallel", " 0 differences. "))) << lines[3];
  EXPECT_TRUE(FullMatch(lines[4], StatisticsPattern("Brute force parallel TBB", " 0 differences. "))) << lines[4];
  for (size_t i = 1; i < titles.size(); ++i) {
    const std::string& line = lines[i + 2];
    EXPECT_EQ(line.rfind(titles[i] + " duration: ", 0), 0u) << line;
    const std::string tail = "seconds  0 differences. ";
    EXPECT_TRUE(line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0) << line;
  }

  const std::vector<std::string> reports = WorkFilesMatching("results_.*");
  ASSERT_EQ(reports.size(), 1u);
  std::vector<std::string> stamp;
  ASSERT_TRUE(FullMatch(reports[0], std::string("results_(") + kStamp + ")\\.csv", &stamp)) << reports[0];
  EXPECT_GE(stamp[0], first);
  EXPECT_LE(stamp[0], last);
  const std::string report = ReadFile(Work(reports[0]));
  const std::vector<std::string> rows = Lines(report);
  ASSERT_EQ(rows.size(), titles.size() + 1) << report;
  EXPECT_EQ(report.back(), '\n');
  EXPECT_EQ(rows[0], kHeader);
  EXPECT_TRUE(FullMatch(rows[1], RowPattern("Brute force", ";"))) << rows[1];
  EXPECT_TRUE(FullMatch(rows[2], RowPattern("Brute force parallel", "0;"))) << rows[2];
  EXPECT_TRUE(FullMatch(rows[3], RowPattern("Brute force parallel TBB", "0;"))) << rows[3];
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::vector<std::string> fields = Fields(rows[i]);
    ASSERT_EQ(fields.size(), 16u) << rows[i];
    if (i >= 1) {
      EXPECT_EQ(fields[0], titles[i - 1]);
    }
    if (i >= 2) {
      EXPECT_EQ(fields[14], "0") << rows[i];
    }
  }

  // Without ties every variant writes the same neighbour file.
  const std::string expectedText = NeighbourFileText();
  for (const char* name : {"bruteforce_serial", "bruteforce_parallel", "bruteforce_parallel_tbb"}) {
    const std::vector<std::string> files = WorkFilesMatching(std::string(name) + "_(" + kStamp + ")_[0-9]+\\.txt");
    ASSERT_EQ(files.size(), 1u) << name;
    const std::string fileStamp = files[0].substr(std::strlen(name) + 1, 14);
    EXPECT_GE(fileStamp, first) << files[0];
    EXPECT_LE(fileStamp, last) << files[0];
  }
  size_t neighbourFiles = 0;
  for (const std::string& name : WorkFilesMatching(".*_" + std::string(kStamp) + "_[0-9]+\\.txt")) {
    ++neighbourFiles;
    EXPECT_EQ(ReadFile(Work(name)), expectedText) << name;
  }
  EXPECT_EQ(neighbourFiles, titles.size());
  EXPECT_EQ(WorkFiles().size(), 3u + titles.size()) << "two datasets, one report, one neighbour file per variant";
}

// Selection strings: only the character '1' enables a bit, a short string is
// padded with '0', an empty one keeps the default, characters past the
// thirtieth are ignored.
TEST_F(CliRunTest, SelectionString) {
  struct Case {
    std::string bits;
    std::vector<std::string> titles;
    size_t readLines;  // one per kind of problem loaded
  };
  const std::string zeros(26, '0');
  const Case cases[] = {
      {"1", {"Brute force"}, 1},
      {"01", {"Brute force parallel"}, 1},
      {"001", {"Brute force parallel TBB"}, 1},
      {"", AllTitles(), 2},
      {"121", {"Brute force", "Brute force parallel TBB"}, 1},
      {"2 1", {"Brute force parallel TBB"}, 1},
      {" 1", {"Brute force parallel"}, 1},
      {"1x1", {"Brute force", "Brute force parallel TBB"}, 1},
      {zeros + "001", {"Plane sweep stripes parallel external TBB (parallel sorting)"}, 1},
      {"1" + zeros.substr(1) + "0001",
       {"Brute force", "Plane sweep stripes parallel external TBB (parallel sorting, split by training)"},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("selection '" + c.bits + "'");
    for (const std::string& name : WorkFilesMatching("results_.*")) std::filesystem::remove(Work(name));
    const Outcome outcome = Run(Args({"0", "1e-15", "0", "0", "1", c.bits}));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    const std::vector<std::string> lines = LinesWithoutExternalMessages(outcome.out);
    ASSERT_EQ(lines.size(), c.titles.size() + c.readLines) << outcome.out;
    for (size_t i = 0; i < c.readLines; ++i) EXPECT_TRUE(FullMatch(lines[i], ReadLinePattern())) << lines[i];
    const std::vector<std::string> rows = ReportLines();
    ASSERT_EQ(rows.size(), c.titles.size() + 1);
    for (size_t i = 0; i < c.titles.size(); ++i) {
      EXPECT_EQ(lines[i + c.readLines].rfind(c.titles[i] + " duration: ", 0), 0u) << lines[i + c.readLines];
      EXPECT_EQ(rows[i + 1].rfind(c.titles[i] + ";", 0), 0u) << rows[i + 1];
    }
  }
}

// Nothing selected: no dataset is read (here they do not even exist), no
// "Read " line, a report with its header only, exit code 0.
TEST_F(CliTest, NothingSelectedReadsNothing) {
  const std::string thirtyZeros(30, '0');
  for (const std::string& bits : {std::string("0"), thirtyZeros + "111", std::string("000") + std::string(40, '2')}) {
    SCOPED_TRACE("selection '" + bits + "'");
    for (const std::string& name : WorkFilesMatching("results_.*")) std::filesystem::remove(Work(name));
    const Outcome outcome = Run({"3", "missing.txt", "missing.bin", "0", "1e-15", "0", "1", "1", bits});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    const std::vector<std::string> reports = WorkFilesMatching(std::string("results_") + kStamp + "\\.csv");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(ReadFile(Work(reports[0])), std::string(kHeader) + "\n");
    EXPECT_EQ(WorkFiles().size(), 1u);
  }
}

// The optional arguments other than the selection: saving, comparing and the
// values that are clamped or accepted as they are.
TEST_F(CliRunTest, OptionalArguments) {
  struct Case {
    const char* name;
    std::vector<std::string> optional;
    bool saves;
    bool compares;
  };
  const Case cases[] = {
      {"SaveOffCompareOn", {"2", "1e-15", "0", "0", "1", "11"}, false, true},
      {"AnyNonZeroSaves", {"2", "1e-15", "0", "7", "0", "11"}, true, false},
      {"CompareOff", {"2", "1e-15", "0", "0", "0", "11"}, false, false},
      // A negative accuracy would count every point as differing; it becomes 1e-15.
      {"NegativeAccuracy", {"2", "-1", "0", "0", "1", "11"}, false, true},
      {"AccuracyZeroOrWord", {"2", "abc", "0", "0", "-1", "11"}, false, true},
      {"NegativeThreadsAndStripes", {"-3", "1e-15", "-3", "0", "1", "11"}, false, true},
      {"SignsAndLeadingZeros", {"+2", "1e-15", "-0", "007", "+0", "11"}, true, false},
      {"IntRangeLimits", {"2", "1e-15", "-2147483648", "2147483647", "-2147483648", "11"}, true, true},
      {"MemoryZero", {"2", "1e-15", "0", "0", "1", "11", "0"}, false, true},
      {"MemoryLargestWhoseBytesFit", {"2", "1e-15", "0", "0", "1", "11", "17592186044415"}, false, true},
      {"ArgumentsPastTheTenthIgnored", {"2", "1e-15", "0", "0", "1", "11", "64", "junk", "more"}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : WorkFiles()) {
      if (name != "input.txt" && name != "training.txt") std::filesystem::remove(Work(name));
    }
    const Outcome outcome = Run(Args(c.optional));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    const std::vector<std::string> lines = Lines(outcome.out);
    ASSERT_EQ(lines.size(), 3u) << outcome.out;
    EXPECT_TRUE(FullMatch(lines[1], StatisticsPattern("Brute force", ""))) << lines[1];
    EXPECT_TRUE(FullMatch(lines[2], StatisticsPattern("Brute force parallel", c.compares ? " 0 differences. " : "")))
        << lines[2];
    const std::vector<std::string> rows = ReportLines();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(FullMatch(rows[2], RowPattern("Brute force parallel", c.compares ? "0;" : ";"))) << rows[2];
    EXPECT_EQ(WorkFilesMatching("bruteforce_.*\\.txt").size(), c.saves ? 2u : 0u);
  }
}

// --- Bad input ------------------------------------------------------------------

struct BadInputCase {
  const char* name;
  std::map<std::string, std::string> files;  // written to the working directory
  std::vector<std::string> args;
  std::string message;  // after "Exception: "
};

const std::string kGoodText = "1 0.1 0.2\n2 0.3 0.4\n3 0.5 0.6\n";

const BadInputCase kBadInputCases[] = {
    {"KZero",
     {{"in.txt", kGoodText}},
     {"0", "in.txt", "in.txt"},
     "Argument 1 (k) must be a whole number of at least 1, not '0'."},
    {"KNegative",
     {{"in.txt", kGoodText}},
     {"-4", "in.txt", "in.txt"},
     "Argument 1 (k) must be a whole number of at least 1, not '-4'."},
    {"KNotANumber",
     {{"in.txt", kGoodText}},
     {"abc", "in.txt", "in.txt"},
     "Argument 1 (k) must be a whole number of at least 1, not 'abc'."},
    // Whole-number arguments are taken in full or refused, before any file is
    // read (the datasets here do not exist).
    {"KFraction",
     {},
     {"2.5", "missing.txt", "missing.txt"},
     "Argument 1 (k) must be a whole number of at least 1, not '2.5'."},
    {"KExponent",
     {},
     {"1e3", "missing.txt", "missing.txt"},
     "Argument 1 (k) must be a whole number of at least 1, not '1e3'."},
    {"KLeadingBlank",
     {},
     {" 3", "missing.txt", "missing.txt"},
     "Argument 1 (k) must be a whole number of at least 1, not ' 3'."},
    {"KAboveTheIntRange",
     {},
     {"2147483648", "missing.txt", "missing.txt"},
     "Argument 1 (k) must be a whole number from 1 to 2147483647, not '2147483648'."},
    {"KBelowTheIntRange",
     {},
     {"-99999999999", "missing.txt", "missing.txt"},
     "Argument 1 (k) must be a whole number of at least 1, not '-99999999999'."},
    {"ThreadsWord",
     {},
     {"2", "missing.txt", "missing.txt", "four"},
     "Argument 4 (threads) must be a whole number, not 'four'."},
    {"ThreadsEmpty",
     {},
     {"2", "missing.txt", "missing.txt", ""},
     "Argument 4 (threads) must be a whole number, not ''."},
    {"ThreadsDoubleSign",
     {},
     {"2", "missing.txt", "missing.txt", "+-3"},
     "Argument 4 (threads) must be a whole number, not '+-3'."},
    {"StripesFraction",
     {},
     {"2", "missing.txt", "missing.txt", "0", "1e-15", "2.5"},
     "Argument 6 (stripes) must be a whole number, not '2.5'."},
    {"StripesAboveTheIntRange",
     {},
     {"2", "missing.txt", "missing.txt", "0", "1e-15", "2147483648"},
     "Argument 6 (stripes) must be a whole number from -2147483648 to 2147483647, not '2147483648'."},
    {"SaveWord",
     {},
     {"2", "missing.txt", "missing.txt", "0", "1e-15", "0", "yes"},
     "Argument 7 (save) must be a whole number, not 'yes'."},
    {"CompareTrailingLetter",
     {},
     {"2", "missing.txt", "missing.txt", "0", "1e-15", "0", "1", "1x"},
     "Argument 8 (compare) must be a whole number, not '1x'."},
    {"CompareBelowTheIntRange",
     {},
     {"2", "missing.txt", "missing.txt", "0", "1e-15", "0", "1", "-2147483649"},
     "Argument 8 (compare) must be a whole number from -2147483648 to 2147483647, not '-2147483649'."},
    {"MemoryNotANumber",
     {{"in.txt", kGoodText}},
     {"2", "in.txt", "in.txt", "0", "1e-15", "0", "1", "1", "1", "abc"},
     "stoull"},
    {"MemoryOutOfRange",
     {{"in.txt", kGoodText}},
     {"2", "in.txt", "in.txt", "0", "1e-15", "0", "1", "1", "1", "99999999999999999999999"},
     "stoull"},
    // stoull would wrap a negative value to a huge budget.
    {"MemoryNegative",
     {{"in.txt", kGoodText}},
     {"2", "in.txt", "in.txt", "0", "1e-15", "0", "1", "1", "1", "-5"},
     "stoull"},
    {"MemoryNegativeAfterBlanks",
     {{"in.txt", kGoodText}},
     {"2", "in.txt", "in.txt", "0", "1e-15", "0", "1", "1", "1", " \t-1"},
     "stoull"},
    // 2^44 MiB is 2^64 bytes.
    {"MemoryBytesPast64Bits",
     {{"in.txt", kGoodText}},
     {"2", "in.txt", "in.txt", "0", "1e-15", "0", "1", "1", "1", "17592186044416"},
     "stoull"},
    {"MissingInput",
     {{"in.txt", kGoodText}},
     {"2", "missing.txt", "in.txt"},
     "Cannot open dataset file 'missing.txt'."},
    {"MissingTraining",
     {{"in.txt", kGoodText}},
     {"2", "in.txt", "missing.bin"},
     "Cannot open dataset file 'missing.bin'."},
    {"TrainingIsADirectory",
     {{"in.txt", kGoodText}, {"folder/x", ""}},
     {"2", "in.txt", "folder"},
     "Cannot open dataset file 'folder'."},
    {"MalformedToken",
     {{"in.txt", "1 0.1 0.2\n2 0.3 zero\n"}},
     {"2", "in.txt", "in.txt"},
     "Dataset file 'in.txt', line 2: 'zero' is not a valid y coordinate."},
    {"RecordCutShort",
     {{"in.txt", kGoodText}, {"tr.txt", kGoodText + "4 0.7"}},
     {"2", "in.txt", "tr.txt"},
     "Dataset file 'tr.txt', line 4: '4 0.7' is not one record of three fields (identifier x y); each record stands "
     "on a line of its own."},
    // Seven records, three of them one field short: not six shifted points.
    {"RecordsSplitOverLines",
     {{"in.txt", kGoodText}, {"tr7.txt", "1 10 20\n2 30\n3 40 50\n4 60\n5 70 80\n6 90\n7 11 12\n"}},
     {"2", "in.txt", "tr7.txt"},
     "Dataset file 'tr7.txt', line 2: '2 30' is not one record of three fields (identifier x y); each record stands "
     "on a line of its own."},
    // Squared distances of such coordinates would overflow.
    {"CoordinateAboveTheBound",
     {{"in.txt", "1 1e300 1e300\n"}, {"tr.txt", "1 2e300 2e300\n2 -1e300 0\n"}},
     {"1", "in.txt", "tr.txt", "1", "0", "0", "1", "1", "111"},
     "Dataset file 'in.txt', line 1: x coordinate '1e300' is outside the accepted range [-1e+153, 1e+153]."},
    {"BinaryCoordinateAboveTheBound",
     {{"in.txt", kGoodText}, {"tr.bin", BinaryDataset(2, {{1, 0.5, 0.5}, {2, 0.1, -2e200}})}},
     {"2", "in.txt", "tr.bin"},
     "Dataset file 'tr.bin', record 2: y coordinate -2e+200 is outside the accepted range [-1e+153, 1e+153]."},
    // Only names ending in ".bin" are read as binary; the NUL bytes are shown.
    {"BinaryWithoutItsSuffix",
     {{"in.txt", kGoodText},
      {"tr.dat", std::string("\x01\0\0\0\0\0\0\0"
                             "P\0\0\0"
                             "\0\0\0\0"
                             "\0\0\0\0\0\0\xE0?"
                             "\0\0\0\0\0\0\xE0?",
                             32)}},
     {"2", "in.txt", "tr.dat"},
     "Dataset file 'tr.dat', line 1: "
     "'\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00P\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00"
     "\\x00\\x00\\x00\\xE0?\\x00\\x00\\x00\\x00\\x00\\x00\\xE0?' is not one record of three fields (identifier x y); "
     "each "
     "record stands on a line of its own. The file is read as text: only a file whose name ends in \".bin\" is read "
     "as a binary dataset."},
    {"NonFiniteText",
     {{"in.txt", kGoodText}, {"tr.txt", "1 inf 0"}},
     {"2", "in.txt", "tr.txt"},
     "Dataset file 'tr.txt', line 1: x coordinate 'inf' is not finite."},
    {"BinaryShorterThanItsCount",
     {{"in.txt", kGoodText}, {"tr.bin", BinaryDataset(3, {{1, 0.5, 0.5}, {2, 0.1, 0.1}})}},
     {"2", "in.txt", "tr.bin"},
     "Dataset file 'tr.bin' declares 3 records but holds only 2."},
    {"BinaryCountNoFileCanHold",
     {{"in.bin", BinaryDataset(uint64_t{1} << 61, {})}},
     {"2", "in.bin", "in.bin"},
     "Dataset file 'in.bin' declares 2305843009213693952 records but holds only 0."},
    {"BinaryWithoutCount",
     {{"in.txt", kGoodText}, {"tr.bin", std::string("\x02\x00\x00", 3)}},
     {"2", "in.txt", "tr.bin"},
     "Dataset file 'tr.bin' is too short to hold its 8-byte record count."},
    {"BinaryNaN",
     {{"in.bin", BinaryDataset(2, {{1, 0.5, 0.5}, {2, std::nan(""), 0.1}})}},
     {"2", "in.bin", "in.bin"},
     "Dataset file 'in.bin', record 2: x coordinate nan is not finite."},
    {"BinaryInfinity",
     {{"in.txt", kGoodText}, {"tr.bin", BinaryDataset(1, {{1, 0.5, -HUGE_VAL}})}},
     {"2", "in.txt", "tr.bin"},
     "Dataset file 'tr.bin', record 1: y coordinate -inf is not finite."},
    {"InputIdentifiersNotFromOne",
     {{"in.txt", "2 0.1 0.2\n3 0.3 0.4\n"}},
     {"2", "in.txt", "in.txt"},
     "Input dataset file 'in.txt', record 1: identifier 2 where 1 is expected (input identifiers must run from 1 to "
     "N in file order)."},
    {"InputIdentifiersOutOfOrder",
     {{"in.bin", BinaryDataset(3, {{1, 0.5, 0.5}, {3, 0.1, 0.1}, {2, 0.2, 0.2}})}},
     {"2", "in.bin", "in.bin"},
     "Input dataset file 'in.bin', record 2: identifier 3 where 2 is expected (input identifiers must run from 1 to "
     "N in file order)."},
};

class CliBadInputTest : public CliTest, public testing::WithParamInterface<BadInputCase> {};

// The single handler ends the run before any variant: "Exception: " and the
// message, exit code 1, no report and no other file.
TEST_P(CliBadInputTest, EndsWithTheMessageBeforeAnyRun) {
  const BadInputCase& c = GetParam();
  for (const auto& [name, bytes] : c.files) {
    std::filesystem::create_directories(std::filesystem::path(Work(name)).parent_path());
    WriteFile(Work(name), bytes);
  }
  const std::vector<std::string> before = WorkFiles();
  const Outcome outcome = Run(c.args);
  EXPECT_EQ(outcome.out, "Exception: " + c.message + "\n");
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(WorkFiles(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, CliBadInputTest, testing::ValuesIn(kBadInputCases),
                         [](const testing::TestParamInfo<BadInputCase>& info) { return std::string(info.param.name); });

// Training identifiers may be anything (0 included, repeated): they are only
// copied into the neighbour lists, where 0 reads as "NULL".
TEST_F(CliTest, TrainingIdentifiersAreNotChecked) {
  // "NULL" stands only for a placeholder (identifier 0 at the largest
  // distance); a training point with identifier 0 is written as 0.
  struct Case {
    const char* name;
    const char* k;
    const char* input;
    const char* training;
    const char* bits;
    const char* expected;
  };
  const Case cases[] = {
      {"RepeatedAndZeroIdentifiers", "2", "1 0 0\n2 1 1\n", "7 0.1 0\n7 0.9 1\n0 0 0.2\n", "1",
       "1\t(0 0.04)\t(7 0.01)\n2\t(0 1.64)\t(7 0.01)\n"},
      {"ZeroIsARealNeighbourInTheStripes", "1", "1 0.5 0.5\n", "0 0.5 0.6\n1 0.9 0.9\n", "0000000001", "1\t(0 0.01)\n"},
      {"ZeroNextToAPlaceholder", "3", "1 0.5 0.5\n", "0 0.5 0.6\n1 0.9 0.9\n", "0001",
       "1\t(NULL 1.79769e+308)\t(1 0.32)\t(0 0.01)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : WorkFiles()) std::filesystem::remove(Work(name));
    WriteFile(Work("in.txt"), c.input);
    WriteFile(Work("tr.txt"), c.training);
    const Outcome outcome = Run({c.k, "in.txt", "tr.txt", "1", "1e-15", "0", "1", "1", c.bits});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    const std::vector<std::string> files = WorkFilesMatching(".*_[0-9]+\\.txt");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(ReadFile(Work(files[0])), c.expected);
  }
}

// Existing empty files are empty datasets: every variant runs, the statistics
// of no points are shown (no minimum yet, an average that is not a number) and
// the neighbour files are empty.
TEST_F(CliTest, EmptyDatasetsAreValid) {
  WriteFile(Work("empty.txt"), "");
  WriteFile(Work("empty.bin"), "");
  const Outcome outcome = Run({"3", "empty.txt", "empty.bin", "0", "1e-15", "0", "1", "1", "11"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
  const std::string statistics =
      std::string(" duration: ") + kDuration +
      " sorting 0,000 seconds  totalAdd: 0 minAdd: 18\\.446\\.744\\.073\\.709\\.551\\.615 maxAdd: 0 avgAdd: -?nan "
      "numStripes: 0 hasAllocationError: 0 numPendingPoints: 0 numFirstPassWindows: 0 numSecondPassWindows: 0 "
      "commitWindow: 0,000 seconds  finalSorting: 0,000 seconds ";
  EXPECT_TRUE(FullMatch(outcome.out, std::string("Read 0 input points and 0 training points in ") + kLoadTime +
                                         " seconds\nBrute force" + statistics + "\nBrute force parallel" + statistics +
                                         " 0 differences. \n"))
      << outcome.out;
  const std::vector<std::string> files = WorkFilesMatching("bruteforce_.*\\.txt");
  ASSERT_EQ(files.size(), 2u);
  for (const std::string& name : files) EXPECT_EQ(ReadFile(Work(name)), "") << name;
}

// --- Output files that cannot be created or written ------------------------------

class CliOutputFailureTest : public CliTest {
 protected:
  CliOutputFailureTest() {
    WriteFile(Input(), TextDataset(UniformPoints(40, 301)));
    WriteFile(Training(), TextDataset(UniformPoints(50, 302)));
  }
  // Outside the working directory, so that it can be removed.
  std::string Input() const { return dir_ / "input.txt"; }
  std::string Training() const { return dir_ / "training.txt"; }

  std::string ReadLine() const {
    return std::string("Read 40 input points and 50 training points in ") + kLoadTime + " seconds\n";
  }
};

TEST_F(CliOutputFailureTest, ReportCannotBeCreated) {
  RunOptions options;
  options.workDirRemoved = true;
  const Outcome outcome = Run({"5", Input(), Training(), "1", "1e-15", "0", "1", "1", "1"}, options);
  EXPECT_TRUE(FullMatch(outcome.out, ReadLine() + "Exception: Cannot create file 'results_" + kStamp + "\\.csv'\\.\n"))
      << outcome.out;
  EXPECT_EQ(outcome.exitCode, 1);
}

TEST_F(CliOutputFailureTest, ReportCannotBeWritten) {
  RunOptions options;
  options.maxFileSize = 100;  // less than the header
  const Outcome outcome = Run({"5", Input(), Training(), "1", "1e-15", "0", "1", "1", "1"}, options);
  EXPECT_TRUE(FullMatch(outcome.out, ReadLine() + "Exception: Cannot write file 'results_" + kStamp + "\\.csv'\\.\n"))
      << outcome.out;
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_TRUE(WorkFilesMatching("bruteforce_.*").empty());
}

// The report holds its header and the first row's columns; the neighbour file
// (about 6 KB) stops at the limit.
TEST_F(CliOutputFailureTest, NeighbourFileCannotBeWritten) {
  RunOptions options;
  options.maxFileSize = 2048;
  const Outcome outcome = Run({"10", Input(), Training(), "1", "1e-15", "0", "1", "1", "11"}, options);
  EXPECT_TRUE(FullMatch(outcome.out, ReadLine() +
                                         "Brute force duration: .* seconds Exception: Cannot write file "
                                         "'bruteforce_serial_" +
                                         kStamp + "_[0-9]+\\.txt'\\.\n"))
      << outcome.out;
  EXPECT_EQ(outcome.exitCode, 1);
  const std::vector<std::string> reports = WorkFilesMatching("results_.*");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(ReadFile(Work(reports[0])).rfind(std::string(kHeader) + "\nBrute force;", 0), 0u);
  EXPECT_TRUE(WorkFilesMatching("bruteforce_parallel_.*").empty()) << "the run stops at the failure";
}

// With no descriptor left for it the neighbour file cannot be opened at all.
TEST_F(CliOutputFailureTest, NeighbourFileCannotBeCreated) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "SKIPPED under sanitizers: their runtime needs descriptors of its own (its checks open pipes)";
#endif
  RunOptions options;
  options.maxOpenFiles = 4;  // standard streams and the report
  const Outcome outcome = Run({"5", Input(), Training(), "1", "1e-15", "0", "1", "1", "1"}, options);
  EXPECT_TRUE(FullMatch(outcome.out, ReadLine() +
                                         "Brute force duration: .* seconds Exception: Cannot create file "
                                         "'bruteforce_serial_" +
                                         kStamp + "_[0-9]+\\.txt'\\.\n"))
      << outcome.out << outcome.err;
  EXPECT_EQ(outcome.exitCode, 1);
}

// --- Names that are already taken --------------------------------------------------

// Runs started together in one directory (and mostly in one second) each keep
// a report of their own.
TEST_F(CliTest, ConcurrentRunsKeepEveryReport) {
  constexpr int kRuns = 12;
  std::vector<Child> children;
  for (int i = 0; i < kRuns; ++i) children.push_back(Start({"1", "in.txt", "in.txt", "0", "1", "0", "0", "0", "0"}));
  for (const Child& child : children) EXPECT_EQ(Finish(child).exitCode, 0);
  const std::vector<std::string> reports = WorkFilesMatching(std::string("results_") + kStamp + "(_[0-9]+)?\\.csv");
  EXPECT_EQ(reports.size(), static_cast<size_t>(kRuns));
  for (const std::string& name : reports) EXPECT_EQ(ReadFile(Work(name)), std::string(kHeader) + "\n") << name;
}

// Every name the run could pick in the next seconds is taken: the report gets
// "_2", the neighbour file (whose "_2" is taken too) "_3", and no earlier file
// changes.
TEST_F(CliTest, TakenNamesGetTheNextFreeNumber) {
  WriteFile(Work("in.txt"), "1 0 0\n2 1 1\n3 0.5 0.4\n");
  const std::time_t now = std::time(nullptr);
  constexpr int kMaxMilliseconds = 20;
  std::vector<std::string> taken;
  for (std::time_t t = now - 1; t <= now + 5; ++t) {
    taken.push_back("results_" + UtcStamp(t) + ".csv");
    for (int ms = 0; ms <= kMaxMilliseconds; ++ms) {
      const std::string stem = "bruteforce_serial_" + UtcStamp(t) + "_" + std::to_string(ms);
      taken.push_back(stem + ".txt");
      taken.push_back(stem + "_2.txt");
    }
  }
  for (const std::string& name : taken) WriteFile(Work(name), "earlier " + name);

  const Outcome outcome = Run({"2", "in.txt", "in.txt", "1", "1e-15", "0", "1", "1", "1"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
  for (const std::string& name : taken) EXPECT_EQ(ReadFile(Work(name)), "earlier " + name);

  const std::vector<std::string> reports = WorkFilesMatching(std::string("results_") + kStamp + "_2\\.csv");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(Lines(ReadFile(Work(reports[0]))).size(), 2u);

  std::vector<std::string> added;
  for (const std::string& name : WorkFilesMatching("bruteforce_serial_.*")) {
    if (std::find(taken.begin(), taken.end(), name) == taken.end()) added.push_back(name);
  }
  ASSERT_EQ(added.size(), 1u);
  std::vector<std::string> match;
  ASSERT_TRUE(FullMatch(added[0], std::string("bruteforce_serial_") + kStamp + "_([0-9]+)(_3)?\\.txt", &match))
      << added[0];
  // Only a run slower than the taken milliseconds finds its plain name free.
  EXPECT_EQ(match[1] == "_3", std::stoi(match[0]) <= kMaxMilliseconds) << added[0];
  EXPECT_EQ(ReadFile(Work(added[0])), "1\t(3 0.41)\t(1 0)\n2\t(3 0.61)\t(2 0)\n3\t(1 0.41)\t(3 0)\n");
}

// --- External variants ---------------------------------------------------

const char* const kExternalTitle = "Plane sweep stripes parallel external (parallel sorting)";
const char* const kExternalSplitByTTitle =
    "Plane sweep stripes parallel external (parallel sorting, split by training)";

// The selection string of the given bits.
std::string Bits(std::initializer_list<int> bits) {
  std::string selection(30, '0');
  for (int bit : bits) selection[static_cast<size_t>(bit)] = '1';
  return selection;
}

// A statistics line of `title`: a pattern.
std::string StatisticsLineOf(const std::string& title) { return Literal(title) + " duration: .*"; }

class CliExternalTest : public CliRunTest {
 protected:
  // 200 input points high up (y in [0.9, 1]) over 13.500 uniform training
  // points, k = 4, two stripes, 427 MiB: cut by the input, stripe 0 holds
  // half the input and nearly all training points and does not fit; cut by
  // the training set, each stripe fits, the input points all end pending in
  // the top stripe and finish in a second pass.
  void WriteSkewedDatasets() const {
    std::vector<Point> input = UniformPoints(200, 211);
    for (Point& p : input) p.y = 0.9 + 0.1 * p.y;
    WriteFile(Work("high.txt"), TextDataset(input));
    WriteFile(Work("uniform.txt"), TextDataset(UniformPoints(13500, 212)));
  }
};

// The console of a run: the phase and window messages of every external
// run, in order, around its statistics line.
TEST_F(CliExternalTest, PhaseMessagesInOrder) {
  WriteSkewedDatasets();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> lines;  // after the "Read " line; patterns
  };
  const std::vector<std::string> oneWindow = {
      "split stripes start", "split stripes end", "first pass started", "pending points 0 0",
      // Three stripes of 411 input points and one of the last point: 384 MiB
      // and 48 bytes per stripe.
      "reserved memory 402\\.653\\.376", "got window 0 3", "commit window started", "commit window ended",
      "processed window", "first pass ended", "second pass started", "second pass ended", "neighbors sort start",
      "neighbors sort end"};
  std::vector<std::string> oneWindowRun = oneWindow;
  oneWindowRun.push_back(StatisticsLineOf(kExternalTitle));
  const Case cases[] = {
      {"OneWindow", {"4", "input.txt", "training.txt", "0", "1e-15", "3", "1", "1", Bits({26})}, oneWindowRun},
      {"AllocationErrorThenTwoWindowsAndASecondPass",
       {"4", "high.txt", "uniform.txt", "0", "1e-15", "2", "1", "1", Bits({26, 27}), "427"},
       {"split stripes start", "split stripes end", "first pass started", "pending points 0 0",
        "reserved memory 402\\.653\\.280", "first pass ended", StatisticsLineOf(kExternalTitle), "split stripes start",
        "split stripes end", "first pass started",
        // Stripe 0 holds training points only; stripe 1 all 200 input points.
        "pending points 0 0", "reserved memory 402\\.653\\.280", "got window 0 0", "commit window started",
        "commit window ended", "processed window", "pending points 0 0", "reserved memory 402\\.653\\.280",
        "got window 1 1", "commit window started", "commit window ended", "processed window", "first pass ended",
        "second pass started",
        // 200 pending heaps of 16k + 76 bytes and 200 pending points of 92.
        "pending points 200 200", "reserved memory 402\\.699\\.680", "got window 0 0", "commit window started",
        "commit window ended", "processed window", "second pass ended", "neighbors sort start", "neighbors sort end",
        StatisticsLineOf(kExternalSplitByTTitle)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : WorkFilesMatching("(results|planesweep).*")) std::filesystem::remove(Work(name));
    const Outcome outcome = Run(c.args);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    std::vector<std::string> lines;
    for (const std::string& line : Lines(outcome.out)) {
      if (line.rfind("[STXXL-", 0) != 0 && line.rfind("Read ", 0) != 0) lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), c.lines.size()) << outcome.out;
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(FullMatch(lines[i], c.lines[i])) << "line " << i;
  }
}

// An allocation error: the statistics line and the report row, no neighbour
// file, no comparison; as the first run it is the reference, so a later
// external run is not compared either.
TEST_F(CliExternalTest, AllocationErrorSkipsTheFileAndEveryComparison) {
  WriteSkewedDatasets();
  const Outcome outcome = Run({"4", "high.txt", "uniform.txt", "0", "1e-15", "2", "1", "1", Bits({26, 27}), "427"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
  std::vector<std::string> statistics;
  for (const std::string& line : Lines(outcome.out)) {
    if (line.find(" duration: ") != std::string::npos) statistics.push_back(line);
  }
  ASSERT_EQ(statistics.size(), 2u) << outcome.out;
  EXPECT_TRUE(
      FullMatch(statistics[0], Literal(kExternalTitle) + " duration: " + kDuration + " sorting " + kDuration +
                                   " seconds  totalAdd: 0 minAdd: 0 maxAdd: 0 avgAdd: 0,000 numStripes: 2 "
                                   "hasAllocationError: 1 numPendingPoints: 0 numFirstPassWindows: 0 "
                                   "numSecondPassWindows: 0 commitWindow: 0,000 seconds  finalSorting: 0,000 seconds "))
      << statistics[0];
  EXPECT_TRUE(FullMatch(statistics[1], Literal(kExternalSplitByTTitle) +
                                           " duration: .* hasAllocationError: 0 numPendingPoints: 0 "
                                           "numFirstPassWindows: 2 numSecondPassWindows: 1 .* seconds "))
      << statistics[1];
  const std::vector<std::string> rows = ReportLines();
  ASSERT_EQ(rows.size(), 3u);
  const std::vector<std::string> failed = Fields(rows[1]);
  const std::vector<std::string> later = Fields(rows[2]);
  ASSERT_EQ(failed.size(), 16u);
  ASSERT_EQ(later.size(), 16u);
  EXPECT_EQ(failed[8], "1");
  EXPECT_EQ(later[8], "0");
  for (size_t column : {14, 15}) {
    EXPECT_EQ(failed[column], "") << rows[1];
    EXPECT_EQ(later[column], "") << rows[2];
  }
  EXPECT_EQ(WorkFilesMatching(std::string("planesweep_stripes_parallel_external_psort_") + kStamp + "_.*").size(), 0u);
  EXPECT_EQ(WorkFilesMatching("planesweep_stripes_parallel_external_psort_splitByT_.*").size(), 1u);
}

// Only external variants: the first is the reference and the others are
// compared with its sorted records; every neighbour file equals the oracle's.
TEST_F(CliExternalTest, ExternalReferenceIsComparedThroughItsRecords) {
  const Outcome outcome = Run(Args({"2", "1e-15", "0", "1", "1", Bits({26, 27, 28, 29})}));
  ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
  std::vector<std::string> statistics;
  for (const std::string& line : LinesWithoutExternalMessages(outcome.out)) {
    if (line.rfind("Read ", 0) != 0) statistics.push_back(line);
  }
  ASSERT_EQ(statistics.size(), 4u) << outcome.out;
  const std::string compared = "seconds  0 differences. ";
  EXPECT_EQ(statistics[0].find("differences"), std::string::npos) << statistics[0];
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(statistics[i].substr(statistics[i].size() - compared.size()), compared) << statistics[i];
  }
  const std::vector<std::string> rows = ReportLines();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(Fields(rows[1])[14], "");
  for (size_t i = 2; i < 5; ++i) EXPECT_EQ(Fields(rows[i])[14], "0") << rows[i];
  const std::vector<std::string> files = WorkFilesMatching("planesweep_stripes_parallel_external_.*\\.txt");
  ASSERT_EQ(files.size(), 4u);
  for (const std::string& name : files) EXPECT_EQ(ReadFile(Work(name)), NeighbourFileText()) << name;
}

// A neighbour file's lines with each run of neighbours at an equal distance
// put in one order. The farthest run, where the k nearest may end among
// several points at one distance, keeps only its distances: any of those
// points is a right answer.
std::vector<std::string> LinesUpToTieOrder(const std::string& text) {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(text)) {
    std::vector<std::string> parts;  // the id, then entries "(id distance)"
    std::istringstream in(line);
    for (std::string part; std::getline(in, part, '\t');) parts.push_back(part);
    auto distanceOf = [](const std::string& entry) { return entry.substr(entry.find(' ')); };
    std::string canonical = parts.empty() ? "" : parts[0];
    for (size_t i = 1; i < parts.size();) {
      size_t end = i;
      while (end < parts.size() && distanceOf(parts[end]) == distanceOf(parts[i])) ++end;
      std::vector<std::string> run(parts.begin() + static_cast<ptrdiff_t>(i),
                                   parts.begin() + static_cast<ptrdiff_t>(end));
      if (i == 1) {
        for (std::string& entry : run) entry = distanceOf(entry);
      }
      std::sort(run.begin(), run.end());
      for (const std::string& entry : run) canonical += "\t" + entry;
      i = end;
    }
    lines.push_back(canonical);
  }
  return lines;
}

// On data full of equal distances the external neighbour files equal the
// in-memory ones line by line, up to the order of neighbours at an equal
// distance: with one window and over many windows with a second pass.
TEST_F(CliExternalTest, NeighbourFilesEqualTheInMemoryOnesUpToTies) {
  WriteFile(Work("grid_in.txt"), TextDataset(GridPoints(3000, 213, 300)));
  WriteFile(Work("grid_tr.txt"), TextDataset(GridPoints(3000, 214, 300)));
  struct Case {
    const char* name;
    const char* stripes;
    const char* memory;
  };
  const Case cases[] = {{"OneWindow", "0", "1024"}, {"ManyWindows", "400", "427"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : WorkFilesMatching("(results|planesweep|bruteforce).*")) {
      std::filesystem::remove(Work(name));
    }
    const Outcome outcome = Run({"6", "grid_in.txt", "grid_tr.txt", "0", "1e-15", c.stripes, "1", "0",
                                 Bits({0, 13, 26, 27, 28, 29}), c.memory});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    if (std::string(c.memory) == "427") {
      EXPECT_NE(outcome.out.find("second pass started\npending points"), std::string::npos) << "no second-pass window";
    }
    const std::vector<std::string> reference = WorkFilesMatching("bruteforce_serial_.*");
    ASSERT_EQ(reference.size(), 1u);
    const std::string referenceText = ReadFile(Work(reference[0]));
    const std::vector<std::string> expected = LinesUpToTieOrder(referenceText);
    ASSERT_EQ(expected.size(), 3000u);
    const std::vector<std::string> files = WorkFilesMatching("planesweep_stripes_parallel_.*\\.txt");
    ASSERT_EQ(files.size(), 5u);
    for (const std::string& name : files) {
      const std::string text = ReadFile(Work(name));
      const std::vector<std::string> got = LinesUpToTieOrder(text);
      ASSERT_EQ(got.size(), expected.size()) << name;
      for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << name << " line " << i + 1;
    }
  }
}

// STXXL's disk cannot take the data: the run ends with "Exception: " and
// STXXL's message, exit 1, before the failed variant writes anything; the
// report keeps the rows written before.
TEST_F(CliExternalTest, DiskThatCannotTakeTheDataEndsTheRun) {
  struct Case {
    const char* name;
    std::string disk;     // the config's disk line
    rlim_t maxFileSize;   // the process's limit, which the disk file cannot grow past
    std::string message;  // pattern
    size_t reportRows;    // 0: no report
  };
  const std::string full = Work("full.disk");
  const std::string missing = Work("missing/stxxl.disk");
  const Case cases[] = {
      {"FixedSizeDiskIsFull", "disk=" + full + ",6MiB,syscall unlink_on_open direct=off", 6u << 20,
       "Exception: Error in void stxxl::ufs_file_base::_set_size\\(stxxl::file::offset_type\\) : ftruncate\\(\\) "
       "path=" +
           Literal(full) + " fd=[0-9]+ : File too large: iostream error",
       2},
      {"DiskFileCannotBeCreated", "disk=" + missing + ",6MiB,syscall unlink_on_open direct=off", RLIM_INFINITY,
       "Exception: Error in stxxl::ufs_file_base::ufs_file_base\\(const string&, int\\) : open\\(\\) rc=-1 path=" +
           Literal(missing) + " flags=[0-9]+ : No such file or directory: iostream error",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : WorkFilesMatching("(results|planesweep|bruteforce).*")) {
      std::filesystem::remove(Work(name));
    }
    const std::string config = (dir_.path() / "disk.cfg").string();
    WriteFile(config, c.disk + "\n");
    RunOptions options;
    options.environment = {"STXXLCFG=" + config};
    options.maxFileSize = c.maxFileSize;
    const Outcome outcome = Run(Args({"0", "1e-15", "0", "1", "1", Bits({0, 26})}), options);
    EXPECT_EQ(outcome.exitCode, 1) << outcome.out << outcome.err;
    const std::vector<std::string> lines = Lines(outcome.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(FullMatch(lines.back(), c.message)) << lines.back();
    EXPECT_EQ(WorkFilesMatching("planesweep.*").size(), 0u);
    if (c.reportRows == 0) {
      EXPECT_EQ(WorkFilesMatching("results_.*").size(), 0u);
    } else {
      const std::vector<std::string> rows = ReportLines();
      ASSERT_EQ(rows.size(), c.reportRows);
      EXPECT_TRUE(FullMatch(rows[1], RowPattern("Brute force", ";"))) << rows[1];
      EXPECT_EQ(WorkFilesMatching("bruteforce_serial_.*").size(), 1u);
    }
  }
}

}  // namespace
