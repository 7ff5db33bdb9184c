#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "knn/all_knn_result.h"

// The report file's header line (16 ';'-separated columns, no line end).
extern const char* const kReportHeader;

// Console statistics line of one run, without the difference summary and the
// line end. `out` is expected in fixed notation with three decimals.
void WriteStatisticsLine(std::ostream& out, const std::string& title, AllKnnResult& result);

// Report columns 1 to 14 of one run, joined by ';', with no trailing ';'.
void WriteReportColumns(std::ostream& out, const std::string& title, AllKnnResult& result);

// The difference summary: " n differences. " and, when n > 0,
// "First 5 different point ids: " and up to five identifiers, each followed by
// " "; the report gets ";n;" and the same identifiers.
void WriteDifferences(std::ostream& console, std::ostream& report, const std::vector<unsigned long>& differences);
