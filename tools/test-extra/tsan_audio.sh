#!/usr/bin/env bash
# Builds the thread and sound tests with ThreadSanitizer (clang) in build-tsan/
# and runs them on the null sound device.
set -eu
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=tools/clang-build.sh
. "$top/tools/clang-build.sh"
# The real-device case needs the private sound server; the rest use the null device.
quorvix_tsan_tests audio_tests '-AlsaPlayback.*:*ZeroSampleRate*'
