#!/usr/bin/env bash
# Builds the project twice (optimised, and with address and undefined-behaviour
# sanitizers) and runs every test of both builds.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
export OMP_WAIT_POLICY=passive

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKNN_BUILD_TESTS=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKNN_BUILD_TESTS=ON -DKNN_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$PWD/tests/ubsan.supp" \
ASAN_OPTIONS="detect_leaks=1" \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
