#!/usr/bin/env bash
# Runs clang-tidy over the project's own sources that the Linux dev build compiles, using its
# compile commands. Windows-only files are checked by the Windows build's warnings.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/dev/compile_commands.json ] || cmake --preset dev >/dev/null
compiled=$(grep -o '"file": "[^"]*"' build/dev/compile_commands.json | cut -d'"' -f4 | sort -u)
git ls-files --full-name '*.cpp' | sed "s|^|$PWD/|" | sort -u | comm -12 - <(echo "$compiled") |
  xargs -P"$(nproc)" -n4 clang-tidy -p build/dev --quiet 2>/dev/null
