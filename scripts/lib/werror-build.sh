# Building a preset with warnings as errors for one test run (scripts/test.sh,
# scripts/test-windows.sh). Sourced, not run.
#
# The preset's folder is also where a developer builds by hand, so its cache gets its own
# setting back as soon as the build ends, failed or interrupted too: a later build by hand
# warns as it did. The price is that the next build with the other setting compiles the
# folder again (the flags changed); a folder of the tests' own would instead build
# everything twice on every run, CI's included.

# werror_build PRESET: configures and builds PRESET with SAYDECK_WERROR on, then sets it back
# to what the cache held (off in a new folder); fails when the build does.
werror_build() {
  local preset=$1 was status=0
  was=$(sed -n 's/^SAYDECK_WERROR:BOOL=//p' "build/$preset/CMakeCache.txt" 2>/dev/null || true)
  was=${was:-OFF}
  trap "cmake --preset '$preset' -DSAYDECK_WERROR='$was' >/dev/null; exit 130" INT TERM
  cmake --preset "$preset" -DSAYDECK_WERROR=ON >/dev/null
  cmake --build --preset "$preset" || status=$?
  cmake --preset "$preset" -DSAYDECK_WERROR="$was" >/dev/null
  trap - INT TERM
  return "$status"
}
