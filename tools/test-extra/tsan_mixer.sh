#!/usr/bin/env bash
# Runs the mixer's platform tests with ThreadSanitizer (clang), in the same
# build-tsan/ as the file service's run: change messages come from the sound
# server's threads while handles open and close on the user-interface thread.
set -eu
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=tools/clang-build.sh
. "$top/tools/clang-build.sh"
quorvix_tsan_tests platform_tests 'Mixer*'
