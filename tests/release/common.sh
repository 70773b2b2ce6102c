# shellcheck shell=bash
# Shared by the release tests: the folder the release build left, and how a
# check that cannot run reports itself (status 77, which CTest shows as
# skipped, never as passed).
set -euo pipefail
root=$1

skip() {
  echo "skipped: $*"
  exit 77
}

# Checks run on what release_build made; when it skipped, they skip too.
skip_unless_built() {
  [ ! -f "$root/skipped" ] || skip "$(cat "$root/skipped")"
  [ -f "$root/done" ] || { echo "no release build in $root"; exit 1; }
}

fail() {
  echo "FAIL: $*"
  failed=1
}
# shellcheck disable=SC2034 # read by the scripts that source this one
failed=0
