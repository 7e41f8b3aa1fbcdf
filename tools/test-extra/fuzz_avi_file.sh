#!/usr/bin/env bash
# Builds the movie-file fuzzer (clang, ASan+UBSan) in build-fuzz/ and runs it
# briefly on the committed seed corpus of small movies. Longer by hand:
#   FUZZ_SECONDS=600 tools/test-extra/fuzz_avi_file.sh
set -eu
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=tools/clang-build.sh
. "$top/tools/clang-build.sh"
quorvix_fuzz fuzz_avi_file avi_file "${FUZZ_SECONDS:-20}" -rss_limit_mb=1536 -max_len=16384 -timeout=10
