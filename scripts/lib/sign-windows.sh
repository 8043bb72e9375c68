#!/usr/bin/env bash
# Signs one Windows executable in place (Authenticode, SHA-256) with the code-signing
# certificate release.sh was given: SAYDECK_SIGN_PKCS12 (a PKCS#12 file of the certificate
# and its key), SAYDECK_SIGN_PASSWORD_FILE (a file holding its password, never on a command
# line) and, when set, SAYDECK_SIGN_TIMESTAMP_URL (an RFC 3161 time-stamping server, so the
# signature stays valid after the certificate expires); the signature names the program
# SAYDECK_SIGN_DESCRIPTION and its page SAYDECK_SIGN_URL. release.sh runs it on saydeck.exe,
# makensis on the uninstaller and the installer.
#
#   sign-windows.sh FILE
set -euo pipefail
file=$1
: "${SAYDECK_SIGN_PKCS12:?}" "${SAYDECK_SIGN_PASSWORD_FILE:?}" "${SAYDECK_SIGN_DESCRIPTION:?}"
: "${SAYDECK_SIGN_URL:?}"
timestamp=()
if [ -n "${SAYDECK_SIGN_TIMESTAMP_URL:-}" ]; then
  timestamp=(-ts "$SAYDECK_SIGN_TIMESTAMP_URL")
fi
signed="$file.signing"
trap 'rm -f "$signed"' EXIT
osslsigncode sign -pkcs12 "$SAYDECK_SIGN_PKCS12" -readpass "$SAYDECK_SIGN_PASSWORD_FILE" \
  -h sha256 -n "$SAYDECK_SIGN_DESCRIPTION" -i "$SAYDECK_SIGN_URL" \
  "${timestamp[@]}" -in "$file" -out "$signed" >/dev/null
mv -f "$signed" "$file"
