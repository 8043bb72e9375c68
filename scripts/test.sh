#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the debug build with warnings
# as errors, the AddressSanitizer + UndefinedBehaviorSanitizer build, the release artifacts,
# and the Windows build under Wine. Formatting and clang-tidy are checked on the way.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# The page's browser tests: the pinned npm packages of ui/tests (playwright-core, which drives
# Debian's Chromium and never downloads a browser), installed again only when the lock file
# changed.
(
  cd ui/tests
  stamp=node_modules/.saydeck-lock.sha256
  want=$(cat package.json package-lock.json | sha256sum | cut -d' ' -f1)
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    npm ci --no-audit --no-fund --prefer-offline --loglevel=error >/dev/null
    echo "$want" >"$stamp"
  fi
)

echo "== format check"
git ls-files -z '*.cpp' '*.hpp' | xargs -0 -r clang-format --dry-run --Werror

source scripts/lib/werror-build.sh
echo "== dev build"
werror_build dev
echo "== clang-tidy"
scripts/tidy.sh
echo "== dev tests"
ctest --preset dev

# The sanitizer build's folder is the tests' alone: its preset makes warnings errors.
echo "== asan build"
cmake --preset asan >/dev/null
cmake --build --preset asan
echo "== asan tests"
ctest --preset asan

# The release files, made as a release makes them, unsigned; the Windows run below tests the
# zip and the installer under Wine, and the .deb is installed and purged after it.
echo "== release"
scripts/release.sh | tee build/release.log
echo "== release files: one version and maker, the package managers' manifests"
/usr/bin/python3 packaging/tests/release_version.py dist
/usr/bin/python3 packaging/tests/package_manifests_check_test.py
facts=build/windows-release/release-files/release.json
/usr/bin/python3 packaging/tests/package_manifests_check.py dist "$facts" \
  "$(/usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["base_url"])' "$facts")"

scripts/test-windows.sh

echo "== linux package tests"
packaging/tests/deb.sh dist/saydeck_*.deb

echo "== signed release"
packaging/tests/signed_release.sh dist build/release.log

# Every fuzz target (fuzz/CMakeLists.txt lists them) for a short run each.
echo "== fuzz smoke"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
ctest --preset fuzz
