#!/usr/bin/env bash
# Every tracked C++ file is laid out as the tree's .clang-format says
# (clang-format -i FILE mends one).
set -eu
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$top"
# Only a checkout knows which files are tracked.
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "clang-format: not a git checkout, skipped"; exit 0; }
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
echo "clang-format: every tracked C++ file is formatted"
