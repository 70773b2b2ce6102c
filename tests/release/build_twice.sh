#!/usr/bin/env bash
# build_twice.sh ROOT SOURCE: the release tests' fixture. Runs
# tools/release.sh twice on the tree in SOURCE, each time from a fresh copy in
# a folder of its own: once signed with a throwaway certificate made here
# (ROOT/signed, built in ROOT/build-a), once without one (ROOT/unsigned,
# built in ROOT/build-b). Their output goes to ROOT/signed.log and
# ROOT/unsigned.log; the authority's certificate to ROOT/ca.pem.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "$0")/common.sh"
source_dir=$2
rm -rf "$root"
mkdir -p "$root"

missing=()
for tool in git cmake make g++ x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix \
  x86_64-w64-mingw32-objdump x86_64-w64-mingw32-objcopy osslsigncode openssl zip strings; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
[ ${#missing[@]} -eq 0 ] || echo "not installed: ${missing[*]}" >"$root/skipped"
git -C "$source_dir" rev-parse HEAD >/dev/null 2>&1 ||
  echo "$source_dir is not a git checkout" >"$root/skipped"
[ ! -f "$root/skipped" ] || skip "$(cat "$root/skipped")"

# The key and its password stay in a folder of their own, gone when this ends.
keys=$(mktemp -d)
trap 'rm -rf "$keys"' EXIT
bash "$(dirname "$0")/make_test_ca.sh" "$keys"
cp "$keys/ca.pem" "$root/ca.pem"

release() {
  local name=$1
  shift
  if ! bash "$source_dir/tools/release.sh" "$@" >"$root/$name.log" 2>&1; then
    cat "$root/$name.log"
    exit 1
  fi
  cat "$root/$name.log"
}
release signed --pfx "$keys/signer.pfx" --password-file "$keys/password.txt" \
  --out "$root/signed" --build "$root/build-a"
release unsigned --out "$root/unsigned" --build "$root/build-b"
touch "$root/done"
