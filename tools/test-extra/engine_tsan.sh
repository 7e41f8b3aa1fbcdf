#!/usr/bin/env bash
# Builds the engine tests with ThreadSanitizer (clang) in build-tsan/ and runs
# the movie window's random transport loop briefly: no race report, no
# dead-lock, no crash. Longer by hand:
#   STRESS_SECONDS=300 tools/test-extra/engine_tsan.sh
set -eu
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
seconds="${STRESS_SECONDS:-8}"
# shellcheck source=tools/clang-build.sh
. "$top/tools/clang-build.sh"
export QT_QPA_PLATFORM=offscreen QUORVIX_STRESS_SECONDS="$seconds"
quorvix_tsan_tests engine_tests 'MovieStress*' $((seconds + 120))
