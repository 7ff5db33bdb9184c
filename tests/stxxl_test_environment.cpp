/*
 * Gives the test process a private STXXL setup: SetUp creates the folder, writes the config and
 * exports the paths, and TearDown deletes the folder. The variables must be set before STXXL first
 * reads its configuration.
 */
#include "stxxl_test_environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string folder;

class StxxlTestEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "knnbench_stxxl_XXXXXX").string();
    // mkdtemp replaces the X's in place, so afterwards pattern holds the real folder name.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    const std::string config = folder + "/stxxl.cfg";
    // The temporary stream closes at the semicolon, so the config is complete on disk.
    std::ofstream(config) << "disk=" << folder << "/stxxl.disk,64MiB,syscall unlink_on_open autogrow direct=off\n";
    setenv("STXXLCFG", config.c_str(), 1);
    setenv("STXXLLOGFILE", (folder + "/stxxl.log").c_str(), 1);
    setenv("STXXLERRLOGFILE", (folder + "/stxxl.errlog").c_str(), 1);
  }

  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }
};

// Registered while the program starts, before main runs the tests.
testing::Environment* const registered = testing::AddGlobalTestEnvironment(new StxxlTestEnvironment);

}  // namespace

const std::string& StxxlTestFolder() { return folder; }
