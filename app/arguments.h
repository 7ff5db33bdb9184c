#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The run settings, one per positional argument.
struct RunSettings {
  uint64_t k = 0;
  std::string inputDatasetFileName;
  std::string trainingDatasetFileName;
  int numThreads = 0;
  double accuracy = 1e-15;
  int numStripes = 0;
  bool saveResults = true;
  bool compareResults = true;
  std::string algorithmBitstream = std::string(30, '1');
  uint64_t memoryMegabytes = 1024;

  // Whether selection bit `bit` (0 to 29) is on: its character is '1'.
  bool IsEnabled(int bit) const { return algorithmBitstream[static_cast<size_t>(bit)] == '1'; }
};

constexpr int kNumAlgorithmBits = 30;
constexpr int kFirstExternalBit = 26;

// The eleven lines printed when fewer than three arguments are given.
const std::vector<std::string>& UsageLines();

// Parses argv[1..] (arguments past the tenth are ignored).
// REQUIRES: argc >= 4.
// Throws ApplicationException when k, threads, stripes, save or compare is not
// a whole number (an optional sign and decimal digits) within the range of int,
// or k is below 1; std::invalid_argument or
// std::out_of_range ("stoull") for a bad memory argument.
RunSettings ParseArguments(int argc, const char* const argv[]);
