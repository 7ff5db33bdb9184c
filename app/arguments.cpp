#include "app/arguments.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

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

enum class WholeNumber { kValid, kMalformed, kOutOfRange };

// Reads all of `text` as an optional sign and decimal digits into `value`.
WholeNumber ParseWholeNumber(const char* text, int& value) {
  const char* begin = text;
  const char* const end = text + std::strlen(text);
  if (end - begin > 1 && *begin == '+' && begin[1] != '-') ++begin;  // std::from_chars takes no '+'
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ptr != end || ec == std::errc::invalid_argument) return WholeNumber::kMalformed;
  return ec == std::errc::result_out_of_range ? WholeNumber::kOutOfRange : WholeNumber::kValid;
}

[[noreturn]] void ThrowArgumentError(int number, const char* name, const std::string& rule, const char* text) {
  throw ApplicationException("Argument " + std::to_string(number) + " (" + name + ") must be " + rule + ", not '" +
                             text + "'.");
}

// Argument `number`, named `name`, as an int. Throws ApplicationException
// unless it is a whole number within the range of int.
int WholeNumberArgument(int number, const char* name, const char* text) {
  int value = 0;
  switch (ParseWholeNumber(text, value)) {
    case WholeNumber::kValid:
      return value;
    case WholeNumber::kMalformed:
      ThrowArgumentError(number, name, "a whole number", text);
    case WholeNumber::kOutOfRange:
      break;
  }
  ThrowArgumentError(number, name, "a whole number from " + std::to_string(INT_MIN) + " to " + std::to_string(INT_MAX),
                     text);
}

}  // namespace

RunSettings ParseArguments(int argc, const char* const argv[]) {
  RunSettings settings;
  const int given = argc - 1 < 10 ? argc - 1 : 10;
  int k = 0;
  const WholeNumber parsedK = ParseWholeNumber(argv[1], k);
  if (parsedK == WholeNumber::kOutOfRange && argv[1][0] != '-') {
    ThrowArgumentError(1, "k", "a whole number from 1 to " + std::to_string(INT_MAX), argv[1]);
  }
  if (parsedK != WholeNumber::kValid || k < 1) ThrowArgumentError(1, "k", "a whole number of at least 1", argv[1]);
  settings.k = static_cast<uint64_t>(k);
  settings.inputDatasetFileName = argv[2];
  settings.trainingDatasetFileName = argv[3];
  if (given >= 4) settings.numThreads = std::max(0, WholeNumberArgument(4, "threads", argv[4]));
  if (given >= 5) {
    const double accuracy = std::atof(argv[5]);
    settings.accuracy = accuracy > 0 ? accuracy : 1e-15;
  }
  if (given >= 6) settings.numStripes = std::max(0, WholeNumberArgument(6, "stripes", argv[6]));
  if (given >= 7) settings.saveResults = WholeNumberArgument(7, "save", argv[7]) != 0;
  if (given >= 8) settings.compareResults = WholeNumberArgument(8, "compare", argv[8]) != 0;
  if (given >= 9) {
    const std::string bits = argv[9];
    if (!bits.empty()) {
      settings.algorithmBitstream = bits;
      if (bits.size() < kNumAlgorithmBits) settings.algorithmBitstream.resize(kNumAlgorithmBits, '0');
    }
  }
  if (given >= 10) {
    const uint64_t megabytes = std::stoull(argv[10], nullptr, 10);
    settings.memoryMegabytes = megabytes == 0 ? 1024 : megabytes;
  }
  return settings;
}
