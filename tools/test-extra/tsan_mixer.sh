#!/usr/bin/env bash
# Builds the platform tests with ThreadSanitizer (clang) in build-tsan-mixer/
# and runs the mixer's: change messages come from the sound server's threads
# while handles open and close on the user-interface thread.
set -eu
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$top/build-tsan-mixer"

# shellcheck source=tools/clang-build.sh
. "$top/tools/clang-build.sh"
quorvix_clang_build "$build" platform_tests -DQUORVIX_SANITIZE=thread
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$top/tools/test-extra/tsan.supp" \
  "$build/tests/platform_tests" --gtest_brief=1 --gtest_filter='Mixer*' 2>&1 | tail -n 30
exit "${PIPESTATUS[0]}"
