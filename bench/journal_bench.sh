#!/usr/bin/env bash
# Times what the written-ahead journal costs: a fresh install of delivery b
# (20,000 files of 1-16 KB), the same install again unchanged, its uninstall,
# and a fresh install with --atomic, for each program named (default the
# one built here), runs interleaved so that both see the same machine.
#   bash bench/journal_bench.sh [RUNS] [PROGRAM...]      (default 3)
# A program without --atomic (an earlier build) shows "-" there.
# With WINE_PROGRAMS set to Windows builds (module-setup.exe paths), the same
# runs of each are timed under Wine afterwards, in a Wine world of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
shift || true
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DMODULE_SETUP_TESTS=OFF \
  -DMODULE_SETUP_WINDOWS=OFF -DMODULE_SETUP_SANITIZED_TESTS=OFF >/dev/null
cmake --build build/bench -j"$(nproc)" --target module-setup make-bench-trees >/dev/null
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=("$PWD/build/bench/module-setup")

work=$(mktemp -d /var/tmp/journal-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
build/bench/make-bench-trees "$work/trees" b
product=$work/product
hive=$work/hive.reg
. bench/fresh_product.sh
timed() {
  local start end
  sync
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "-"; return; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
printf '%-8s %-50s %8s %10s %10s %8s\n' run program fresh reinstall uninstall atomic
for ((i = 1; i <= runs; i++)); do
  for p in "${programs[@]}"; do
    args=(--delivery "$work/trees/b" --registry "$hive" --quiet --log "$work/log")
    fresh_product
    f=$(timed "$p" "${args[@]}")
    r=$(timed "$p" "${args[@]}")
    u=$(timed "$p" "${args[@]}" --uninstall)
    fresh_product
    a=$(timed "$p" "${args[@]}" --atomic)
    printf '%-8s %-50s %8s %10s %10s %8s\n' "$i" "$p" "$f" "$r" "$u" "$a"
  done
done

[ -n "${WINE_PROGRAMS:-}" ] || exit 0
. bench/wine_world.sh
start_wine_world
product_reg
wine_fresh() {
  rm -rf "$product" && mkdir -p "$product" && echo placeholder >"$product/Velmoric_1.0.exe"
  rm -rf "$WINEPREFIX/drive_c/ProgramData/Quendrel"
  "$WINE" regedit /S "$(winpath "$work/product.reg")"
}
echo "== Windows programs under Wine"
printf '%-8s %-50s %8s %10s %10s %8s\n' run program fresh reinstall uninstall atomic
for ((i = 1; i <= runs; i++)); do
  for p in $WINE_PROGRAMS; do
    cp "$p" "$work/trees/b/module-setup.exe"
    exe=("$WINE" "$work/trees/b/module-setup.exe" /quiet /log "$(winpath "$work/wine.log")")
    wine_fresh
    f=$(timed "${exe[@]}")
    r=$(timed "${exe[@]}")
    u=$(timed "${exe[@]}" /uninstall)
    # An earlier build without /atomic would show a box about the switch.
    a=-
    if grep -qa atomic "$p"; then
      wine_fresh
      a=$(timed "${exe[@]}" /atomic)
      "${exe[@]}" /uninstall >/dev/null 2>&1 || true
    fi
    printf '%-8s %-50s %8s %10s %10s %8s\n' "$i" "$p" "$f" "$r" "$u" "$a"
  done
done
