#!/usr/bin/env bash
# check_reproducible.sh ROOT: the two release builds, made from copies of the
# tree in two different folders, came out byte for byte the same (the
# programs as built, before one of them was signed, the tarball, the zip),
# and no program names either folder.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "$0")/common.sh"
skip_unless_built

a=$root/build-a b=$root/build-b
tarball=$(cd "$root/unsigned" && echo module-setup-linux-*.tar.gz)
while read -r first second; do
  if cmp "$first" "$second"; then
    echo "same: ${first#"$root"/} and ${second#"$root"/}"
  else
    fail "${first#"$root"/} and ${second#"$root"/} differ"
  fi
done <<PAIRS
$a/x64/module-setup.exe $b/x64/module-setup.exe
$a/x86/module-setup.exe $b/x86/module-setup.exe
$a/host/module-setup $b/host/module-setup
$root/signed/$tarball $root/unsigned/$tarball
$root/signed/sample-delivery.zip $root/unsigned/sample-delivery.zip
$b/x64/module-setup.exe $root/unsigned/module-setup-x64.exe
$b/x86/module-setup.exe $root/unsigned/module-setup-x86.exe
PAIRS

for program in "$a"/x64/module-setup.exe "$a"/x86/module-setup.exe "$a"/host/module-setup; do
  if strings -a "$program" | grep -F -e "$a" -e "$b"; then
    fail "${program#"$root"/} names a build folder (above)"
  fi
done
exit "$failed"
