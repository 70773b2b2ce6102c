#!/usr/bin/env bash
# Times a fresh install of a large delivery against installing it again
# unchanged (files already in place are left as they are), and the verify
# of the same install.
#   bash bench/reinstall_bench.sh [RUNS]      (default 3)
# Delivery b (make-bench-trees): 20,000 files of 1-16 KB. Prints, per run, the
# seconds of the fresh install, of the reinstall and their ratio, and of a
# verify; the goal is a reinstall in at most 0.3 x the fresh install.
# With WINE=1 the Windows program runs the same under Wine (build/test must
# hold it: bash tools/test.sh builds it).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}

cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DMODULE_SETUP_TESTS=OFF \
  -DMODULE_SETUP_WINDOWS=OFF -DMODULE_SETUP_SANITIZED_TESTS=OFF >/dev/null
cmake --build build/bench -j"$(nproc)" --target module-setup make-bench-trees >/dev/null

# On the disk, not in memory: /var/tmp.
work=$(mktemp -d /var/tmp/reinstall-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
echo "== writing delivery b under $work"
build/bench/make-bench-trees "$work/trees" b
product=$work/product
hive=$work/hive.reg
. bench/fresh_product.sh
timed() {
  local start end
  sync
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
setup() {
  build/bench/module-setup --registry "$hive" --delivery "$work/trees/b" --log "$work/run.log" "$@"
}

echo "== portable program, delivery b (20,000 files)"
printf '%-4s %10s %10s %8s %10s\n' run fresh reinstall ratio verify
for run in $(seq "$runs"); do
  fresh_product
  fresh=$(timed setup --quiet)
  again=$(timed setup --quiet)
  grep -q '20000 of them already in place' "$work/run.log" ||
    { echo "the reinstall copied files again:"; grep 'content folder' "$work/run.log"; exit 1; }
  verify=$(timed setup --verify)
  printf '%-4s %10.2f %10.2f %8.2f %10.2f\n' "$run" "$fresh" "$again" \
    "$(echo "$again / $fresh" | bc -l)" "$verify"
done

[ "${WINE:-0}" = 1 ] || exit 0
cmake --preset windows-x64 >/dev/null
cmake --build --preset windows-x64 -j"$(nproc)" --target module-setup stamped-copy >/dev/null
cp build/windows-x64/module-setup.exe "$work/trees/b/"
. bench/wine_world.sh
start_wine_world
product_reg
wine_setup() {
  "$WINE" "$work/trees/b/module-setup.exe" /quiet /log "$(winpath "$work/wine.log")" \
    >/dev/null 2>&1
}
echo "== Windows program under Wine, delivery b (20,000 files)"
printf '%-4s %10s %10s %8s\n' run fresh reinstall ratio
for run in $(seq "$runs"); do
  # A fresh product and no record: the uninstall of the last run's install.
  "$WINE" "$work/trees/b/module-setup.exe" /uninstall /quiet >/dev/null 2>&1 || true
  rm -rf "$product" && mkdir -p "$product" && echo placeholder >"$product/Velmoric_1.0.exe"
  "$WINE" regedit /S "$(winpath "$work/product.reg")"
  fresh=$(timed wine_setup)
  again=$(timed wine_setup)
  tr -d '\r' <"$work/wine.log" | grep -q '20000 of them already in place' ||
    { echo "the reinstall copied files again:"; grep 'content folder' "$work/wine.log"; exit 1; }
  printf '%-4s %10.2f %10.2f %8.2f\n' "$run" "$fresh" "$again" \
    "$(echo "$again / $fresh" | bc -l)"
done

# Under Wine the rule that lets a file stay unread on its stamps never holds
# (every file is Wine's user's, with full access): the layer's content copy
# alone, with the access lists taken as closed to all but administrators.
echo "== the Windows layer's content copy under Wine, delivery b, into C: (stamped-copy.exe)"
printf '%-4s %10s %10s %8s %10s %8s\n' run fresh stamped ratio read ratio
for run in $(seq "$runs"); do
  rm -rf "$WINEPREFIX/drive_c/stamped-copy" && mkdir -p "$WINEPREFIX/drive_c/stamped-copy"
  "$WINE" build/windows-x64/stamped-copy.exe "$(winpath "$work/trees/b/Content")" \
    'C:\stamped-copy\Content' 2>&1 | tr -d '\r' >"$work/stamped.txt"
  awk -v run="$run" '{ v[$1] = $2; r[$1] = $3 }
    END { printf "%-4s %10.2f %10.2f %8.2f %10.2f %8.2f\n", run, v["fresh"], v["stamped"],
          r["stamped"], v["read"], r["read"] }' "$work/stamped.txt"
done
