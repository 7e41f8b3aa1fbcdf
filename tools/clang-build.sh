# shellcheck shell=bash
# Shared by the bounded extra runs in tools/test-extra (sourced).
# quorvix_clang_build configures a clang build folder once and builds one
# target in it, quietly; on failure the end of the build log is shown.
#   quorvix_clang_build BUILD_DIR TARGET CMAKE_OPTION...
quorvix_clang_build() {
  local build="$1" target="$2"
  shift 2
  local top
  top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  if [ ! -f "$build/build.ninja" ]; then
    CC=clang-14 CXX=clang++-14 cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQUORVIX_BENCH=OFF "$@" >/dev/null || return 1
  fi
  cmake --build "$build" -j "${QUORVIX_JOBS:-2}" --target "$target" >"$build/build-$target.log" 2>&1 ||
    { tail -n 40 "$build/build-$target.log"; return 1; }
}

# A ThreadSanitizer run of one test program's cases. Every TSan run shares
# build-tsan/, so a program another run built is only brought up to date.
#   quorvix_tsan_tests TEST_PROGRAM GTEST_FILTER [SECONDS_ALLOWED]
quorvix_tsan_tests() {
  local program="$1" filter="$2" allowed="${3:-600}"
  local top
  top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  local build="$top/build-tsan"
  quorvix_clang_build "$build" "$program" -DQUORVIX_SANITIZE=thread || return 1
  # Qt itself is not instrumented (tsan.supp). A hang is a failure too.
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$top/tools/test-extra/tsan.supp" \
    timeout "$allowed" "$build/tests/$program" --gtest_brief=1 --gtest_filter="$filter" 2>&1 | tail -n 40
  return "${PIPESTATUS[0]}"
}

# A brief libFuzzer run (ASan+UBSan) of fuzz/NAME on its committed seed
# corpus fuzz/corpus/CORPUS. New inputs go to a scratch corpus, crashes to
# build-fuzz/artifacts/; the committed corpus is only read.
#   quorvix_fuzz NAME CORPUS SECONDS LIBFUZZER_OPTION...
quorvix_fuzz() {
  local name="$1" corpus="$2" seconds="$3"
  shift 3
  local top
  top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  local build="$top/build-fuzz" scratch status
  quorvix_clang_build "$build" "$name" -DQUORVIX_FUZZ=ON -DQUORVIX_TESTS=OFF || return 1
  scratch="$(mktemp -d)"
  mkdir -p "$build/artifacts"
  "$build/fuzz/$name" -max_total_time="$seconds" "$@" -artifact_prefix="$build/artifacts/" -print_final_stats=1 \
    "$scratch" "$top/fuzz/corpus/$corpus" 2>&1 | tail -n 25
  status="${PIPESTATUS[0]}"
  rm -rf "$scratch"
  return "$status"
}
