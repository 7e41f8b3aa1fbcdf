#!/usr/bin/env bash
# Builds the screen-codec fuzzer (clang, ASan+UBSan) in build-fuzz/ and runs
# it briefly on the committed seed corpus. Longer by hand:
#   FUZZ_SECONDS=600 tools/test-extra/fuzz_screen_decoder.sh
set -eu
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=tools/clang-build.sh
. "$top/tools/clang-build.sh"
quorvix_fuzz fuzz_screen_decoder screen_decoder "${FUZZ_SECONDS:-10}" -rss_limit_mb=1024 -max_len=65536
