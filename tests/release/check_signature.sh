#!/usr/bin/env bash
# check_signature.sh ROOT: the signed programs verify against the authority
# that issued the signing certificate, and stop verifying when one byte of
# their code or their resources is changed.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "$0")/common.sh"
skip_unless_built
work=$root/signature-check
rm -rf "$work"
mkdir -p "$work"

verify() {
  osslsigncode verify -CAfile "$root/ca.pem" -in "$1" >"$work/verify.log" 2>&1
}

# The file offset where section |name| starts.
section_start() {
  local hex
  hex=$(x86_64-w64-mingw32-objdump -h "$1" | awk -v name="$2" '$2 == name { print $6; exit }')
  [ -n "$hex" ] && echo $((16#$hex))
}

for arch in x64 x86; do
  program=$root/signed/module-setup-$arch.exe
  if verify "$program" && grep -q '^Signature verification: ok' "$work/verify.log" &&
    grep -q '^Message digest algorithm *: SHA256' "$work/verify.log"; then
    echo "verified: $arch"
  else
    cat "$work/verify.log"
    fail "$arch: the signed program does not verify with SHA-256"
  fi
  # A byte in the code, in the resources (the icon or the version) and in
  # the initialized data.
  while read -r section at; do
    start=$(section_start "$program" "$section") || { fail "$arch: no $section"; continue; }
    offset=$((start + at))
    cp "$program" "$work/flipped.exe"
    byte=$(od -An -tu1 -j "$offset" -N1 "$work/flipped.exe" | tr -d ' ')
    printf '%b' "\\0$(printf '%03o' $((byte ^ 255)))" |
      dd of="$work/flipped.exe" bs=1 seek="$offset" conv=notrunc status=none
    cmp -s "$program" "$work/flipped.exe" && { fail "$arch: byte $offset not flipped"; continue; }
    if verify "$work/flipped.exe" || ! grep -q MISMATCH "$work/verify.log"; then
      cat "$work/verify.log"
      fail "$arch: with byte $offset ($section) flipped, no digest mismatch"
    else
      echo "refused: $arch with byte $offset ($section) flipped"
    fi
  done <<PLACES
.text 4096
.rsrc 2048
.data 16
PLACES
done
exit "$failed"
