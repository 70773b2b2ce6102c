#!/usr/bin/env bash
# Times the installer's content copy side by side with the tools a user would
# copy with, on the same trees, alternating runs; prints the median seconds,
# the ratio installer/peer and the peak memory of each.
#   bash bench/copy_bench.sh [RUNS]      (default 5 runs of each)
# Trees: (a) 8 files of 128 MB, (b) 20,000 files of 1-16 KB, (c) a mixed
# course delivery. Peers: cp -r, rsync -a. Then the whole-run cost of a
# manifest of 3,276 and of 32,767 courses.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}

command -v rsync >/dev/null || { apt-get update -q && apt-get install -y -q rsync; } >/dev/null
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DMODULE_SETUP_TESTS=OFF \
  -DMODULE_SETUP_WINDOWS=OFF -DMODULE_SETUP_SANITIZED_TESTS=OFF >/dev/null
cmake --build build/bench -j"$(nproc)" --target module-setup make-bench-trees manifest_scale >/dev/null

# On the disk, not in memory: /var/tmp.
work=$(mktemp -d /var/tmp/copy-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
echo "== writing the trees under $work"
build/bench/make-bench-trees "$work/trees"
for t in a b c; do
  echo 'placeholder' >"$work/trees/$t/.exe"
done

# One timed run: prints "seconds peak_kib".
timed() { /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null 2>&1; cat "$work/time.txt"; }

run_tool() {  # tool tree
  local tool=$1 tree=$2 dest=$work/dest
  rm -rf "$dest" && mkdir -p "$dest" && sync
  case $tool in
  installer)
    cp "$work/trees/$tree/.exe" "$dest/Velmoric_1.0.exe"
    printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quendrel\\Velmoric 1.0]\r\n"path"="%s/"\r\n"version"="1.0"\r\n' \
      "$dest" >"$work/hive.reg"
    timed build/bench/module-setup --delivery "$work/trees/$tree" --registry "$work/hive.reg" ;;
  cp) timed cp -r "$work/trees/$tree/Content" "$dest/Content" ;;
  rsync) timed rsync -a "$work/trees/$tree/Content/" "$dest/Content/" ;;
  esac
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

printf '\n%-6s %-10s %10s %12s %14s\n' tree tool "median s" "peak MiB" "installer/peer"
for tree in a b c; do
  for tool in installer cp rsync; do : >"$work/$tree.$tool"; done
  # The order turns each run, so that no tool always follows the same one
  # (deleting a large copy before the next run costs whoever comes next).
  tools=(installer cp rsync)
  for run in $(seq "$runs"); do
    for k in 0 1 2; do
      tool=${tools[$(((run + k) % 3))]}
      run_tool "$tool" "$tree" >>"$work/$tree.$tool"
    done
  done
  inst=$(cut -d' ' -f1 "$work/$tree.installer" | median)
  for tool in installer cp rsync; do
    m=$(cut -d' ' -f1 "$work/$tree.$tool" | median)
    peak=$(cut -d' ' -f2 "$work/$tree.$tool" | sort -n | tail -1)
    ratio=$(awk -v i="$inst" -v p="$m" 'BEGIN { printf (p > 0 ? "%.2f" : "-"), i / p }')
    [ "$tool" = installer ] && ratio=""
    printf '%-6s %-10s %10s %12.1f %14s\n' "$tree" "$tool" "$m" "$(awk -v k="$peak" 'BEGIN{print k/1024}')" "$ratio"
  done
done
echo
build/bench/manifest_scale --runs 3
