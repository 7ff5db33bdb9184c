#pragma once

#include <exception>
#include <string>

// The system's own error: a standard exception that carries a message.
class ApplicationException : public std::exception {
 public:
  explicit ApplicationException(const std::string& message) : message(message) {}
  const char* what() const noexcept override { return message.c_str(); }

  std::string message;
};
