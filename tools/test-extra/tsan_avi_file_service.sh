#!/usr/bin/env bash
# Builds the platform tests with ThreadSanitizer (clang) in build-tsan/ and runs
# the cases that use the AVI file service from several threads at once.
set -eu
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=tools/clang-build.sh
. "$top/tools/clang-build.sh"
quorvix_tsan_tests platform_tests '*Thread*:AviFileService.*'
