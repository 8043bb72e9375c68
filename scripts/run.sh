#!/usr/bin/env bash
# Installs what is missing, builds Saydeck and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release

app=build/release/app/saydeck
if [ -x "$app" ]; then
  exec "$app"
fi
echo "Built the libraries in build/release; the desktop window is not part of this build yet."
