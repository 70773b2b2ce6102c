#!/usr/bin/env bash
# Times the install of tree b (20,000 files of 1-16 KB) sealed against the
# same tree unsealed, with one program that carries a key made here for the
# run, alternating runs; prints the median seconds, the range, and the ratio
# of the medians sealed/unsealed. Then the time --seal takes over tree b.
#   bash bench/seal_bench.sh [RUNS]      (default 5 runs of each)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}

# On the disk, not in memory: /var/tmp.
work=$(mktemp -d /var/tmp/seal-bench.XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
openssl ecparam -name prime256v1 -genkey -noout -out "$work/key.pem"
openssl ec -in "$work/key.pem" -pubout -out "$work/pub.pem" 2>/dev/null
cmake -S . -B build/seal-bench -DCMAKE_BUILD_TYPE=Release -DMODULE_SETUP_TESTS=OFF \
  -DMODULE_SETUP_WINDOWS=OFF -DMODULE_SETUP_SANITIZED_TESTS=OFF -DMODULE_SETUP_BENCH=ON \
  -DMODULE_SETUP_SEAL_KEYS="$work/pub.pem" >/dev/null
cmake --build build/seal-bench -j4 --target module-setup make-bench-trees >/dev/null
program=build/seal-bench/module-setup

build/seal-bench/make-bench-trees "$work/trees" b >/dev/null
cp -a "$work/trees/b" "$work/unsealed"
mv "$work/trees/b" "$work/sealed"
/usr/bin/time -f '%e' -o "$work/seal.txt" "$program" --seal "$work/sealed" --key "$work/key.pem" >/dev/null
echo "--seal of tree b: $(cat "$work/seal.txt") s"

# Seconds to the millisecond: the seal's cost is a few hundredths.
timed() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || true
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f\n", b - a }'
}

run() {  # sealed|unsealed
  local dest=$work/dest extra=()
  rm -rf "$dest" "$work/hive.reg" "$work/hive.reg.records" && mkdir -p "$dest" && sync
  echo placeholder >"$dest/Velmoric_1.0.exe"
  printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quendrel\\Velmoric 1.0]\r\n"path"="%s/"\r\n"version"="1.0"\r\n' \
    "$dest" >"$work/hive.reg"
  [ "$1" = unsealed ] && extra=(--allow-unsealed)
  timed "$program" --delivery "$work/$1" --registry "$work/hive.reg" --quiet \
    --log "$work/$1.log" "${extra[@]}"
  [ "$(find "$dest/Content" -type f | wc -l)" -gt 0 ] || { echo "no files installed: $1" >&2; exit 1; }
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
range() { sort -n | awk '{a[NR]=$1} END {print a[1] "-" a[NR]}'; }
: >"$work/sealed.times"
: >"$work/unsealed.times"
for i in $(seq "$runs"); do
  if [ $((i % 2)) = 0 ]; then order="sealed unsealed"; else order="unsealed sealed"; fi
  for kind in $order; do run "$kind" >>"$work/$kind.times"; done
done
s=$(median <"$work/sealed.times")
u=$(median <"$work/unsealed.times")
grep -q "seal: verified" "$work/sealed.log"
printf 'tree b install: sealed %s s (%s), unsealed %s s (%s), median of %s; sealed/unsealed %s\n' \
  "$s" "$(range <"$work/sealed.times")" "$u" "$(range <"$work/unsealed.times")" "$runs" \
  "$(awk -v s="$s" -v u="$u" 'BEGIN { printf "%.2f", s / u }')"

# The Windows program under Wine, carrying the same key (SEAL_WINE=0 leaves
# this part out): tree b sealed against unsealed, fresh product each run.
[ "${SEAL_WINE:-1}" = 1 ] || exit 0
cmake -S . -B build/seal-bench-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DMODULE_SETUP_TESTS=OFF \
  -DMODULE_SETUP_SEAL_KEYS="$work/pub.pem" >/dev/null
cmake --build build/seal-bench-win -j4 --target module-setup >/dev/null
. bench/wine_world.sh
start_wine_world
product=$work/dest
product_reg
for kind in sealed unsealed; do
  cp build/seal-bench-win/module-setup.exe "$work/$kind/module-setup.exe"
done
# The program is a file of the delivery: sealed again with it in place.
"$program" --seal "$work/sealed" --key "$work/key.pem" >/dev/null
wine_run() {  # sealed|unsealed
  local extra=()
  rm -rf "$product" && mkdir -p "$product" && echo placeholder >"$product/Velmoric_1.0.exe"
  rm -rf "$WINEPREFIX/drive_c/ProgramData/Quendrel"
  "$WINE" regedit /S "$(winpath "$work/product.reg")"
  [ "$1" = unsealed ] && extra=(/allow-unsealed)
  timed "$WINE" "$work/$1/module-setup.exe" /quiet /log "$(winpath "$work/$1.wine.log")" \
    "${extra[@]}"
  [ "$(find "$product/Content" -type f | wc -l)" -gt 0 ] || { echo "no files: $1" >&2; exit 1; }
}
: >"$work/sealed.wine"
: >"$work/unsealed.wine"
for i in $(seq "$runs"); do
  if [ $((i % 2)) = 0 ]; then order="sealed unsealed"; else order="unsealed sealed"; fi
  for kind in $order; do wine_run "$kind" >>"$work/$kind.wine"; done
done
grep -q "seal: verified" "$work/sealed.wine.log"
s=$(median <"$work/sealed.wine")
u=$(median <"$work/unsealed.wine")
printf 'tree b install under Wine: sealed %s s (%s), unsealed %s s (%s), median of %s; sealed/unsealed %s\n' \
  "$s" "$(range <"$work/sealed.wine")" "$u" "$(range <"$work/unsealed.wine")" "$runs" \
  "$(awk -v s="$s" -v u="$u" 'BEGIN { printf "%.2f", s / u }')"
