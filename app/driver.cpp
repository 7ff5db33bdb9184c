/*
 * Runs one benchmark from parsed settings to finished report. The enabled variants are created
 * first, because they decide which of the two problem kinds must be loaded; each variant then
 * processes the shared problem of its kind, and its result goes to the console, the report and
 * optionally a file. With comparison on, the first result is kept as the reference for the later
 * ones. Failures travel as exceptions up to Main, which prints them and returns 1.
 */
#include "app/driver.h"

#include <exception>
#include <fstream>
#include <iomanip>
#include <memory>

#include "app/punct_facet.h"
#include "app/run_report.h"
#include "app/variant_factory.h"
#include "external/load_external_problem.h"
#include "knn/all_knn_problem.h"
#include "knn/output_file.h"

namespace {

void WriteReadLine(std::ostream& console, const AllKnnProblem& problem) {
  console << "Read " << problem.GetInputDatasetSize() << " input points and " << problem.GetTrainingDatasetSize()
          << " training points "
          << "in " << problem.loadDuration << " seconds" << std::endl;
}

}  // namespace

// With no variant enabled, neither dataset is loaded, the report holds just its header, and the
// return value is still 0.
int RunBenchmark(const RunSettings& settings, std::ostream& console) {
  VariantList variants = CreateVariants(settings);
  bool inMemoryEnabled = false;
  bool externalEnabled = false;
  for (auto& variant : variants) {
    const bool external = variant->UsesExternalMemory();
    inMemoryEnabled |= !external;
    externalEnabled |= external;
  }

  // Set before the first output, so the point counts are grouped too: 1000000 prints as 1.000.000.
  ImbueBenchmarkNumberFormat(console);

  std::unique_ptr<AllKnnProblem> problem;
  if (inMemoryEnabled) {
    problem =
        std::make_unique<AllKnnProblem>(settings.inputDatasetFileName, settings.trainingDatasetFileName, settings.k);
    problem->LoadData();
  }
  std::unique_ptr<AllKnnProblem> externalProblem;
  if (externalEnabled) {
    externalProblem = LoadExternalProblem(settings.inputDatasetFileName, settings.trainingDatasetFileName, settings.k,
                                          settings.memoryMegabytes);
  }
  // Both loads have finished by now, so if either one throws, neither "Read" line appears and no
  // report file is created.
  if (problem) WriteReadLine(console, *problem);
  if (externalProblem) WriteReadLine(console, *externalProblem);

  const std::string reportName = FreeFileName("results_" + LocalTimeStamp(), ".csv");
  std::ofstream report = CreateOutputFile(reportName);
  ImbueBenchmarkNumberFormat(report);
  report << kReportHeader << "\n" << std::flush;
  CheckOutputFile(report, reportName);

  std::unique_ptr<AllKnnResult> reference;
  for (size_t i = 0; i < variants.size(); ++i) {
    AbstractAllKnnAlgorithm& variant = *variants[i];
    // Each problem exists exactly when a variant of its kind is enabled.
    AllKnnProblem& input = variant.UsesExternalMemory() ? *externalProblem : *problem;
    std::unique_ptr<AllKnnResult> result = variant.Process(input);

    // Combined with the imbued locale, 1234.5 prints as 1.234,500; the decimal comma is why the
    // report separates its columns with ';'.
    console << std::fixed << std::setprecision(3);
    WriteStatisticsLine(console, variant.GetTitle(), *result);
    report << std::fixed << std::setprecision(3);
    WriteReportColumns(report, variant.GetTitle(), *result);

    const bool usable = !result->HasAllocationError();
    if (settings.saveResults && usable) result->SaveToFile();
    // The reference is the first result of either kind; one that ended with
    // an allocation error holds no lists, so nothing is compared with it.
    if (i > 0 && settings.compareResults && usable && !reference->HasAllocationError()) {
      std::unique_ptr<std::vector<unsigned long>> differences = result->FindDifferences(*reference, settings.accuracy);
      WriteDifferences(console, report, *differences);
    } else {
      // WriteReportColumns stops after column 14 without a separator, so two are needed to leave
      // columns 15 and 16 empty. The first run always takes this branch.
      report << ";;";
    }
    console << std::endl;
    // Flushing per row keeps the finished rows in the file if a later variant throws, and lets a
    // write error show up before the check below.
    report << "\n" << std::flush;
    CheckOutputFile(report, reportName);

    // Must come last, since the move leaves `result` null. With comparison off, `reference` stays
    // null, which is why the condition above tests compareResults before dereferencing it.
    if (i == 0 && settings.compareResults) reference = std::move(result);
  }
  CloseOutputFile(report, reportName);
  return 0;
}

// argc counts the program name, so argc >= 4 is exactly what ParseArguments requires. Parsing
// happens inside the try block, so a bad argument is reported like any other error.
int Main(int argc, const char* const argv[], std::ostream& console) {
  if (argc < 4) {
    for (const std::string& line : UsageLines()) console << line << std::endl;
    return 1;
  }
  try {
    return RunBenchmark(ParseArguments(argc, argv), console);
  } catch (const std::exception& error) {
    console << "Exception: " << error.what() << std::endl;
    return 1;
  }
}
