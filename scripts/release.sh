#!/usr/bin/env bash
# Builds every release artifact into dist/, with their SHA-256 sums in dist/SHA256SUMS:
#   saydeck-VERSION-windows-x64.zip   the portable Windows program
#   saydeck-VERSION-setup.exe         the Windows installer (NSIS)
#   saydeck_VERSION_ARCH.deb          the Linux package (CPack)
# The Windows files come from the windows-release preset and the .deb from the release preset,
# their executables stripped. Installs what is missing first; prints the sizes at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

version=$(sed -n 's/^project(saydeck VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no version in CMakeLists.txt's project()"; exit 1; }
# The software centres' list of releases is written by hand: it must name this one first.
metainfo=packaging/linux/com.tarnel.saydeck.metainfo.xml
newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n1 | cut -d'"' -f2)
if [ "$newest" != "$version" ]; then
  echo "$metainfo names release $newest first, not $version"
  exit 1
fi

dist=$PWD/dist
stage=$PWD/build/release-stage
rm -rf "$dist" "$stage"
mkdir -p "$dist"

echo "== windows release build"
cmake --preset windows-release >/dev/null
cmake --build --preset windows-release
if [ ! -f build/windows-release/app/saydeck.exe ]; then
  echo "saydeck.exe was not built: the WebView2 SDK needs dotnet (see the README)"
  exit 1
fi
cmake --install build/windows-release --prefix "$stage/windows" --strip >/dev/null
# The files of the zip, side by side at its top: they stay together in whatever folder the
# player unpacks them to.
(cd "$stage/windows" &&
  zip -X -q "$dist/saydeck-$version-windows-x64.zip" saydeck.exe WebView2Loader.dll README.txt \
    LICENSE.txt)
makensis -V2 -WX -DVERSION="$version" -DSTAGE="$stage/windows" \
  -DOUTFILE="$dist/saydeck-$version-setup.exe" packaging/windows/installer.nsi

echo "== linux release build"
cmake --preset release >/dev/null
cmake --build --preset release
cpack --config build/release/CPackConfig.cmake -B "$stage/deb" >/dev/null
cp "$stage"/deb/saydeck_"$version"_*.deb "$dist/"
dpkg-deb -x "$dist"/saydeck_"$version"_*.deb "$stage/linux"

(cd "$dist" && sha256sum -- * >SHA256SUMS)

echo "== dist/"
kib() { echo "$(($(stat -c %s "$1") / 1024)) KiB"; }
for f in "$dist"/saydeck*; do
  printf '  %-34s %s\n' "${f##*/}" "$(kib "$f")"
done
printf '  %-34s %s\n' "saydeck (Linux, stripped)" "$(kib "$stage/linux/usr/bin/saydeck")"
printf '  %-34s %s\n' "saydeck.exe (stripped)" "$(kib "$stage/windows/saydeck.exe")"
