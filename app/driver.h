#pragma once

#include <ostream>

#include "app/arguments.h"

// Runs every enabled variant on the datasets of `settings`: the "Read " lines,
// one statistics line per run on `console`, the report file, the neighbour
// files and the comparison with the first run. Returns the exit code 0;
// errors are thrown (std::exception) to the caller.
int RunBenchmark(const RunSettings& settings, std::ostream& console);

// The whole program: usage text with fewer than three arguments (exit 1), a
// complete run (exit 0), or "Exception: " and the message (exit 1).
int Main(int argc, const char* const argv[], std::ostream& console);
