#pragma once

// Error and argument handling shared by the benchmark tools.

#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

// A tool's own error: main prints the message and the usage text.
struct Failure {
  std::string message;
};

[[noreturn]] inline void Fail(const std::string& message) { throw Failure{message}; }

// Parses a whole decimal argument into [minimum, maximum].
inline uint64_t ParseUnsigned(const std::string& text, const char* name, uint64_t minimum, uint64_t maximum) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < minimum || value > maximum) {
    Fail(std::string(name) + " must be an integer from " + std::to_string(minimum) + " to " + std::to_string(maximum) +
         ", got '" + text + "'.");
  }
  return value;
}
