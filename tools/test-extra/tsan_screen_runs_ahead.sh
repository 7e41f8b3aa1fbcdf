#!/usr/bin/env bash
# Builds the media tests with ThreadSanitizer (clang) in build-tsan/ and runs
# the cases where long jumps read and inflate ahead on a second thread: no
# race report, no dead-lock, no crash.
set -eu
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=tools/clang-build.sh
. "$top/tools/clang-build.sh"
quorvix_tsan_tests media_tests 'ScreenRunsAhead*:*LongJumpsInSlices*'
