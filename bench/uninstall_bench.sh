#!/usr/bin/env bash
# Times the uninstall of a large delivery beside two others installed into
# the same product, and how long a second run waits for a first one.
#   bash bench/uninstall_bench.sh [RUNS]      (default 3)
# Deliveries (make-bench-trees): b, 20,000 files of 1-16 KB; d, 3,000 courses
# with documents and 2,000 content files, some at b's paths; e, 3,276 courses.
# Prints, per run, the seconds and peak memory of the uninstall of b and the
# closing line of its log; then the wait of an uninstall started while an
# install of b runs, and what it said.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}

cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DMODULE_SETUP_TESTS=OFF \
  -DMODULE_SETUP_WINDOWS=OFF -DMODULE_SETUP_SANITIZED_TESTS=OFF >/dev/null
cmake --build build/bench -j"$(nproc)" --target module-setup make-bench-trees >/dev/null

# On the disk, not in memory: /var/tmp.
work=$(mktemp -d /var/tmp/uninstall-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
echo "== writing the deliveries under $work"
build/bench/make-bench-trees "$work/trees" b d e
product=$work/product
mkdir -p "$product"
echo placeholder >"$product/Velmoric_1.0.exe"
hive=$work/hive.reg
printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quendrel\\Velmoric 1.0]\r\n"path"="%s/"\r\n"version"="1.0"\r\n' \
  "$product" >"$hive"
setup() { build/bench/module-setup --registry "$hive" --quiet "$@"; }

for t in e d; do setup --delivery "$work/trees/$t" --log "$work/install-$t.log"; done
echo "== uninstall of b (20,000 files) with d and e installed"
printf '%-4s %10s %12s  %s\n' run seconds 'peak KiB' 'closing line'
for run in $(seq "$runs"); do
  setup --delivery "$work/trees/b" --log "$work/install-b.log"
  sync
  /usr/bin/time -f '%e %M' -o "$work/time.txt" \
    build/bench/module-setup --registry "$hive" --quiet --delivery "$work/trees/b" \
    --uninstall --log "$work/uninstall-b.log"
  read -r seconds peak <"$work/time.txt"
  printf '%-4s %10s %12s  %s\n' "$run" "$seconds" "$peak" \
    "$(grep -o 'finished: .*' "$work/uninstall-b.log" | tail -1)"
done

echo "== a second run while an install of b holds the record store"
setup --delivery "$work/trees/b" --log "$work/first.log" &
first=$!
sleep 0.2
start=$(date +%s.%N)
setup --delivery "$work/trees/e" --uninstall --log "$work/second.log" || true
end=$(date +%s.%N)
wait "$first"
echo "second run: $(echo "$end - $start" | bc) s in all; its log said:"
grep -E 'waiting|waited|gave up' "$work/second.log" | cut -c25-
