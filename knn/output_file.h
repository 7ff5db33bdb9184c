#pragma once

#include <fstream>
#include <string>

// The local time of the system clock, in whole seconds, as "%Y%m%d%H%M%S".
std::string LocalTimeStamp();

// `stem` + `extension` when no file of that name exists yet, otherwise the first
// free name among `stem` + "_2" + `extension`, `stem` + "_3" + `extension`, ...
// Claims the name by creating the file empty; when it cannot even be created,
// returns the name so that CreateOutputFile reports the failure.
std::string FreeFileName(const std::string& stem, const std::string& extension);

// Opens `fileName` for writing (truncating, text mode).
// Throws ApplicationException naming the file when it cannot be created.
std::ofstream CreateOutputFile(const std::string& fileName);

// Flushes and closes `out`; throws ApplicationException naming the file when
// any write failed.
void CloseOutputFile(std::ofstream& out, const std::string& fileName);

// Throws ApplicationException naming the file when a write to `out` failed.
void CheckOutputFile(const std::ofstream& out, const std::string& fileName);
