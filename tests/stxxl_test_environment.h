#pragma once

#include <string>

// Linked into every test program that touches STXXL (see stxxl_test_environment.cpp):
// before the first test runs it points STXXL at a config of its own in a
// fresh temporary folder, with a small private disk file that autogrows and
// is unlinked on open, and the two log files beside it; the folder is
// removed after the last test. gtest_discover_tests runs each test in a
// process of its own, so parallel tests never share a disk file. Programs
// the tests start inherit the environment.

// The folder of this process's STXXL config, disk and logs.
const std::string& StxxlTestFolder();
