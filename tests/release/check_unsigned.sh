#!/usr/bin/env bash
# check_unsigned.sh ROOT: the release made without --pfx says on its output
# that it is unsigned, and its programs carry no signature; the signed
# release says it is signed, and its programs carry one.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "$0")/common.sh"
skip_unless_built

# The size of the certificate table (the PE security directory), 0 without
# a signature.
certificate_table() {
  x86_64-w64-mingw32-objdump -p "$1" | awk '/Security Directory/ { print $4; exit }'
}

grep -q '^== UNSIGNED: no --pfx given' "$root/unsigned.log" ||
  fail "the unsigned release does not say so"
grep -q 'UNSIGNED' "$root/signed.log" && fail "the signed release says it is unsigned"
grep -q '^== signed: .*Authenticode SHA-256' "$root/signed.log" ||
  fail "the signed release does not say it is signed"

for arch in x64 x86; do
  unsigned=$root/unsigned/module-setup-$arch.exe signed=$root/signed/module-setup-$arch.exe
  [ "$(certificate_table "$unsigned")" = 00000000 ] ||
    fail "$arch: the unsigned program has a certificate table"
  [ "$(certificate_table "$signed")" != 00000000 ] ||
    fail "$arch: the signed program has no certificate table"
  if osslsigncode verify -CAfile "$root/ca.pem" -in "$unsigned" >/dev/null 2>&1; then
    fail "$arch: the unsigned program verifies"
  fi
done
[ "$failed" = 1 ] || echo "unsigned release says so; its programs carry no signature"
exit "$failed"
