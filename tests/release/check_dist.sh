#!/usr/bin/env bash
# check_dist.sh ROOT: both releases hold the same files, and SHA256SUMS lists
# every other file in them with its right sum.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "$0")/common.sh"
skip_unless_built

expected="SHA256SUMS
module-setup-linux-$(uname -m).tar.gz
module-setup-x64.exe
module-setup-x86.exe
sample-delivery.zip"
for dist in signed unsigned; do
  files=$(cd "$root/$dist" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort)
  [ "$files" = "$expected" ] || fail "$dist holds:"$'\n'"$files"
  listed=$(awk '{ print $2 }' "$root/$dist/SHA256SUMS" | LC_ALL=C sort)
  [ "$listed" = "$(grep -vx SHA256SUMS <<<"$expected")" ] ||
    fail "$dist/SHA256SUMS lists:"$'\n'"$listed"
  (cd "$root/$dist" && sha256sum --strict -c SHA256SUMS) || fail "$dist: a sum does not match"
done
exit "$failed"
