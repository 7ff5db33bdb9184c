/*
 * Turns the positional command line into a RunSettings and holds the usage text. ParseArguments
 * reads the three required arguments first, then overwrites a default only for each optional
 * argument that was given, so omitted ones keep the values set in RunSettings. The memory argument
 * goes through ParseMemoryMegabytes, which throws instead of clamping.
 */
#include "app/arguments.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "knn/application_exception.h"

const std::vector<std::string>& UsageLines() {
  static const std::vector<std::string> kLines = {
      "Argument error. Please enter:",
      "Argument 1: The number of the nearest neighbors of the query,",
      "Argument 2: The file of the input dataset,",
      "Argument 3: The file of the training dataset,",
      "Argument 4: The number of threads (optional)",
      "Argument 5: The accuracy to use for comparing results (optional)",
      "Argument 6: The number of stripes (optional)",
      "Argument 7: Save results of each algorithm to a text file (0/1, optional)",
      "Argument 8: Compare results of each algorithm with results of the first algorithm (0/1, optional)",
      "Argument 9: Enable/Disable algorithms (bitstream of 30 digits 0 or 1, e.g. 01100110011110, optional)",
      "Argument 10: Megabytes of physical memory to use for external memory algorithms (int, optional)",
  };
  return kLines;
}

namespace {

// The largest memory argument whose bytes fit in 64 bits: 2^44 - 1 MiB.
constexpr uint64_t kMaxMemoryMegabytes = (uint64_t{1} << 44) - 1;

// Argument 10 as std::stoull reads it, except that a minus sign, which
// stoull would wrap to a huge value, and more MiB than 64-bit bytes can
// count are out of range too. 0 means the default.
uint64_t ParseMemoryMegabytes(const std::string& text) {
  // stoull skips leading whitespace itself, so the sign test has to look past it too; otherwise "
  // -1" would come back as 2^64 - 1.
  const auto sign = std::find_if(text.begin(), text.end(), [](unsigned char c) { return !std::isspace(c); });
  if (sign != text.end() && *sign == '-') throw std::out_of_range("stoull");
  const uint64_t megabytes = std::stoull(text, nullptr, 10);
  if (megabytes > kMaxMemoryMegabytes) throw std::out_of_range("stoull");
  return megabytes == 0 ? 1024 : megabytes;
}

}  // namespace

RunSettings ParseArguments(int argc, const char* const argv[]) {
  RunSettings settings;
  // argv[0] is the program name, hence argc - 1; the `given >= n` tests below keep argv from being
  // read past its end.
  const int given = argc - 1 < 10 ? argc - 1 : 10;
  const int k = std::atoi(argv[1]);
  // atoi yields 0 for text that does not start with a number, so "abc" is rejected here just as
  // "0" and "-3" are.
  if (k < 1) {
    throw ApplicationException(std::string("Argument 1 (k) must be a whole number of at least 1, not '") + argv[1] +
                               "'.");
  }
  settings.k = static_cast<uint64_t>(k);
  settings.inputDatasetFileName = argv[2];
  settings.trainingDatasetFileName = argv[3];
  if (given >= 4) settings.numThreads = std::max(0, std::atoi(argv[4]));
  if (given >= 5) {
    const double accuracy = std::atof(argv[5]);
    // Zero, negative, NaN and non-numeric input (atof gives 0) all fail the test and fall back to
    // the default tolerance.
    settings.accuracy = accuracy > 0 ? accuracy : 1e-15;
  }
  if (given >= 6) settings.numStripes = std::max(0, std::atoi(argv[6]));
  if (given >= 7) settings.saveResults = std::atoi(argv[7]) != 0;
  if (given >= 8) settings.compareResults = std::atoi(argv[8]) != 0;
  if (given >= 9) {
    const std::string bits = argv[9];
    if (!bits.empty()) {
      settings.algorithmBitstream = bits;
      // Pads to 30 characters because IsEnabled indexes without a bounds check: "011" enables only
      // bits 1 and 2. An empty argument keeps the default, with every bit on.
      if (bits.size() < kNumAlgorithmBits) settings.algorithmBitstream.resize(kNumAlgorithmBits, '0');
    }
  }
  if (given >= 10) settings.memoryMegabytes = ParseMemoryMegabytes(argv[10]);
  return settings;
}
