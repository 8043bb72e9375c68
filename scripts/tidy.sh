#!/usr/bin/env bash
# Runs clang-tidy over the project's own sources for this platform, using the dev build's
# compile commands. Windows-only files, their tests included, are checked by the Windows
# build.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/dev/compile_commands.json ] || cmake --preset dev >/dev/null
git ls-files '*.cpp' | grep -vE '(/|_)(win32|windows)(_test)?\.cpp$' |
  xargs -P"$(nproc)" -n4 clang-tidy -p build/dev --quiet 2>/dev/null
