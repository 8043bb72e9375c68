#!/usr/bin/env bash
# Signed and unsigned releases. With a code-signing certificate, a time-stamping server and a
# GnuPG key, all made here for the test, scripts/release.sh signs saydeck.exe (in the zip),
# the uninstaller (inside the installer) and the installer, and SHA256SUMS: every signature
# verifies against the test's root, its time stamp against the same root, the sums against
# the key, and a file changed by one byte fails verification. The release built without keys
# carries no signature and said so in one line.
#
#   signed_release.sh UNSIGNED_DIST UNSIGNED_LOG
# UNSIGNED_DIST and UNSIGNED_LOG: a release made without keys and what release.sh printed.
set -euo pipefail
unsigned_dist=$(realpath "$1")
unsigned_log=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
python=/usr/bin/python3

fail() {
  echo "FAIL: $*"
  exit 1
}

work=$(mktemp -d)
tsa_pid=
export GNUPGHOME=$work/gnupg
cleanup() {
  [ -n "$tsa_pid" ] && kill "$tsa_pid" 2>/dev/null
  gpgconf --kill all 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

echo "-- the unsigned release"
grep -qx "UNSIGNED: the Windows files (no SAYDECK_SIGN_PKCS12 and SAYDECK_SIGN_PASSWORD_FILE), SHA256SUMS (no SAYDECK_GPG_KEY)" \
  "$unsigned_log" || fail "release.sh did not say in one line that the release is unsigned"
[ ! -e "$unsigned_dist/SHA256SUMS.asc" ] || fail "the unsigned release has SHA256SUMS.asc"
for file in "$unsigned_dist"/saydeck-*-setup.exe; do
  if osslsigncode verify -in "$file" >verify.log 2>&1; then
    fail "${file##*/} of the unsigned release verifies: $(cat verify.log)"
  fi
done

echo "-- a throwaway root, code-signing and time-stamping certificates, and GnuPG key"
issue() { # name extended-key-usage: a key and a certificate the root issued for that use
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" \
    -subj "/CN=Saydeck test $1" 2>/dev/null
  printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,%s\n' \
    "$2" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA root.pem -CAkey root.key -CAcreateserial -days 2 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}
openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 2 \
  -subj "/CN=Saydeck test root" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
issue signer codeSigning
issue tsa timeStamping
echo "a password of the test's own" >password
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile root.pem \
  -passout file:password -out signer.p12
mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-gen-key "Saydeck test release <release@example.org>" \
  ed25519 sign 1d 2>/dev/null
fingerprint=$(gpg --batch --with-colons --list-secret-keys 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')

# An RFC 3161 time-stamping server on a free port of this machine: openssl ts answers each
# query with the tsa certificate.
cat >tsa.cnf <<EOF
[ tsa ]
default_tsa = test_tsa
[ test_tsa ]
serial = $work/tsa.serial
crypto_device = builtin
signer_cert = $work/tsa.pem
certs = $work/root.pem
signer_key = $work/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
EOF
echo 01 >tsa.serial
"$python" "$here/timestamp_server.py" "$work/tsa.cnf" >tsa.port 2>tsa.log &
tsa_pid=$!
for _ in $(seq 1 100); do
  grep -q . tsa.port && break
  sleep 0.1
done
port=$(cat tsa.port)
[ -n "$port" ] || fail "the time-stamping server did not start: $(cat tsa.log)"

echo "-- release.sh with the keys"
base='https://downloads.example.org/saydeck/v{version}'
if ! SAYDECK_SIGN_PKCS12=signer.p12 SAYDECK_SIGN_PASSWORD_FILE=password \
  SAYDECK_SIGN_TIMESTAMP_URL="http://127.0.0.1:$port/" SAYDECK_GPG_KEY="$fingerprint" \
  SAYDECK_RELEASE_BASE_URL="$base" "$root/scripts/release.sh" "$work/dist" >release.log 2>&1; then
  cat release.log
  fail "release.sh failed with the keys"
fi
! grep -q UNSIGNED release.log || fail "the signed release says: $(grep UNSIGNED release.log)"

echo "-- the Authenticode signatures"
mkdir files
unzip -q dist/saydeck-*-windows-x64.zip saydeck.exe -d files
cp dist/saydeck-*-setup.exe files/setup.exe
# 7-Zip unpacks the uninstaller the installer writes.
7z e -y -ofiles files/setup.exe uninstall.exe >/dev/null
[ -f files/uninstall.exe ] || fail "7-Zip found no uninstall.exe in the installer"
verify() { # file: whether its signature and time stamp verify against the test's root
  osslsigncode verify -CAfile root.pem -TSA-CAfile root.pem -in "$1" >verify.log 2>&1 &&
    grep -qx "Signature verification: ok" verify.log &&
    grep -q "Timestamp Server Signature verification: ok" verify.log
}
for file in saydeck.exe uninstall.exe setup.exe; do
  verify "files/$file" || {
    cat verify.log
    fail "$file's signature does not verify"
  }
  grep -q "Subject: /CN=Saydeck test signer" verify.log || fail "$file is not signed by the test's signer"
done

echo "-- a tampered file fails"
tamper() { # file copy: copy with one byte of the middle changed
  cp "$1" "$2"
  local offset=$(($(stat -c %s "$2") / 2)) byte
  byte=$(od -An -tu1 -j "$offset" -N1 "$2" | tr -d ' ')
  printf "$(printf '\\%03o' $(((byte + 1) % 256)))" |
    dd of="$2" bs=1 seek="$offset" conv=notrunc status=none
}
for file in saydeck.exe setup.exe; do
  tamper "files/$file" "files/tampered-$file"
  if verify "files/tampered-$file"; then
    fail "$file changed by one byte still verifies"
  fi
done

echo "-- the GnuPG signature of SHA256SUMS"
(cd dist && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the files"
gpg --batch --verify dist/SHA256SUMS.asc dist/SHA256SUMS 2>gpg.log || {
  cat gpg.log
  fail "SHA256SUMS.asc does not verify"
}
grep -q "$fingerprint" gpg.log || fail "SHA256SUMS is not signed by the test's key: $(cat gpg.log)"
sed 's/^\(.\)/0/' dist/SHA256SUMS >tampered-SHA256SUMS
if gpg --batch --verify dist/SHA256SUMS.asc tampered-SHA256SUMS 2>/dev/null; then
  fail "a changed SHA256SUMS still verifies"
fi

echo "-- the manifests under the release's address"
"$python" "$here/package_manifests_check.py" dist \
  "$root/build/windows-release/release-files/release.json" "$base"

echo "a signed release verifies, a tampered one does not, an unsigned one says so"
