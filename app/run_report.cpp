/*
 * Formats one run's result as console text and as ';'-separated report columns. No function here
 * ends a line or sets the number format; the caller does both. A report row is complete once
 * WriteReportColumns is followed by either WriteDifferences or two bare separators.
 */
#include "app/run_report.h"

#include <algorithm>

// The order must match the writers: WriteReportColumns fills the first 14 columns and
// WriteDifferences the last two. A new column needs a change in both the header and its writer.
const char* const kReportHeader =
    "Algorithm;Total Duration;Sorting Duration;Total Heap Additions;Min. Heap Additions;Max. Heap Additions;"
    "Avg. Heap Additions;NumberOfStripes;HasAllocationError;PendingPoints;NumFirstPassWindows;NumSecondPassWindows;"
    "CommitWindow Duration;Final Sorting Duration;Differences;First 5 different point ids";

void WriteStatisticsLine(std::ostream& out, const std::string& title, AllKnnResult& result) {
  out << title << " duration: " << result.totalDuration << " sorting " << result.sortingDuration << " seconds "
      << " totalAdd: " << result.totalHeapAdditions << " minAdd: " << result.minHeapAdditions
      << " maxAdd: " << result.maxHeapAdditions << " avgAdd: " << result.avgHeapAdditions
      << " numStripes: " << result.GetNumberOfStripes() << " hasAllocationError: " << result.HasAllocationError()
      << " numPendingPoints: " << result.GetNumPendingPoints()
      << " numFirstPassWindows: " << result.GetNumFirstPassWindows()
      << " numSecondPassWindows: " << result.GetNumSecondPassWindows()
      << " commitWindow: " << result.GetCommitWindowDuration() << " seconds "
      << " finalSorting: " << result.GetFinalSortingDuration() << " seconds ";
}

void WriteReportColumns(std::ostream& out, const std::string& title, AllKnnResult& result) {
  out << title << ";" << result.totalDuration << ";" << result.sortingDuration << ";" << result.totalHeapAdditions
      << ";" << result.minHeapAdditions << ";" << result.maxHeapAdditions << ";" << result.avgHeapAdditions << ";"
      << result.GetNumberOfStripes() << ";" << result.HasAllocationError() << ";" << result.GetNumPendingPoints() << ";"
      << result.GetNumFirstPassWindows() << ";" << result.GetNumSecondPassWindows() << ";"
      << result.GetCommitWindowDuration() << ";" << result.GetFinalSortingDuration();
}

// Always writes two separators to the report, so the row keeps 16 columns. For the identifiers 7
// and 9 the report gets ";2;7 9 ".
void WriteDifferences(std::ostream& console, std::ostream& report, const std::vector<unsigned long>& differences) {
  const size_t n = differences.size();
  console << " " << n << " differences. ";
  report << ";" << n;
  if (n == 0) {
    report << ";";
    return;
  }
  console << "First 5 different point ids: ";
  report << ";";
  // The count above is the full number while the list is capped: with 8 differences, column 15
  // says 8 and column 16 holds five identifiers. The explicit size_t lets std::min accept the
  // literal 5.
  for (size_t i = 0; i < std::min<size_t>(n, 5); ++i) {
    console << differences[i] << " ";
    report << differences[i] << " ";
  }
}
