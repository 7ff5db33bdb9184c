#include "app/arguments.h"

#include <algorithm>
#include <cstdlib>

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

RunSettings ParseArguments(int argc, const char* const argv[]) {
  RunSettings settings;
  const int given = argc - 1 < 10 ? argc - 1 : 10;
  const int k = std::atoi(argv[1]);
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
    settings.accuracy = accuracy > 0 ? accuracy : 1e-15;
  }
  if (given >= 6) settings.numStripes = std::max(0, std::atoi(argv[6]));
  if (given >= 7) settings.saveResults = std::atoi(argv[7]) != 0;
  if (given >= 8) settings.compareResults = std::atoi(argv[8]) != 0;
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
