#include "knn/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <iomanip>
#include <sstream>

#include "knn/application_exception.h"
#include "knn/stopwatch.h"

std::string LocalTimeStamp() {
  const auto nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(nanoseconds / 1000000000);
  std::tm local{};
  localtime_r(&seconds, &local);
  std::ostringstream text;
  text << std::put_time(&local, "%Y%m%d%H%M%S");
  return text.str();
}

std::string FreeFileName(const std::string& stem, const std::string& extension) {
  std::string name = stem + extension;
  for (unsigned suffix = 2;; ++suffix) {
    // Creating the file exclusively claims the name atomically, also against
    // another run starting in the same directory in the same second.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    // Any other failure is left to the caller's own creation of the file.
    if (errno != EEXIST) return name;
    name = stem + "_" + std::to_string(suffix) + extension;
  }
}

std::ofstream CreateOutputFile(const std::string& fileName) {
  std::ofstream out(fileName, std::ios::out | std::ios::trunc);
  if (!out) throw ApplicationException("Cannot create file '" + fileName + "'.");
  return out;
}

void CheckOutputFile(const std::ofstream& out, const std::string& fileName) {
  if (!out) throw ApplicationException("Cannot write file '" + fileName + "'.");
}

void CloseOutputFile(std::ofstream& out, const std::string& fileName) {
  out.flush();
  CheckOutputFile(out, fileName);
  out.close();
  if (out.fail()) throw ApplicationException("Cannot write file '" + fileName + "'.");
}
