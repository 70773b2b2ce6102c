#!/usr/bin/env bash
# Times the installer's content copy side by side with the tools a user would
# copy with, on the same trees, alternating runs; prints the median seconds,
# the ratio installer/peer and the peak memory of each.
#   bash bench/copy_bench.sh [RUNS]      (default 5 runs of each)
# Trees: (a) 8 files of 128 MB, (b) 20,000 files of 1-16 KB, (c) a mixed
# course delivery. Peers: cp -r, rsync -a, and for the Windows program under
# Wine, Wine's xcopy /E /I (BENCH_WINE=0 leaves that part out). Then the
# whole-run cost of a manifest of 3,276 and of 32,767 courses.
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

# Runs every tool on every tree, the order turning each run so that no tool
# always follows the same one (deleting a large copy before the next run
# costs whoever comes next), then prints a table.
#   compare RUN_FUNCTION TOOL...   (the first tool is the installer)
compare() {
  local run_one=$1 tree tool run k m peak ratio inst
  shift
  local tools=("$@") n=$#
  for tree in a b c; do
    for tool in "${tools[@]}"; do : >"$work/$tree.$tool"; done
    for run in $(seq "$runs"); do
      for k in $(seq 0 $((n - 1))); do
        tool=${tools[$(((run + k) % n))]}
        "$run_one" "$tool" "$tree" >>"$work/$tree.$tool"
      done
    done
    inst=$(cut -d' ' -f1 "$work/$tree.${tools[0]}" | median)
    for tool in "${tools[@]}"; do
      m=$(cut -d' ' -f1 "$work/$tree.$tool" | median)
      peak=$(cut -d' ' -f2 "$work/$tree.$tool" | sort -n | tail -1)
      ratio=$(awk -v i="$inst" -v p="$m" 'BEGIN { printf (p > 0 ? "%.2f" : "-"), i / p }')
      [ "$tool" = "${tools[0]}" ] && ratio=""
      printf '%-6s %-10s %10s %12.1f %14s\n' "$tree" "$tool" "$m" \
        "$(awk -v k="$peak" 'BEGIN{print k/1024}')" "$ratio"
    done
  done
}

printf '\n%-6s %-10s %10s %12s %14s\n' tree tool "median s" "peak MiB" "installer/peer"
compare run_tool installer cp rsync

# The Windows program under Wine against Wine's own xcopy, on the same trees.
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
if [ "${BENCH_WINE:-1}" = 1 ]; then
  if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || [ ! -x "$wine" ] ||
    ! command -v Xvfb >/dev/null; then
    { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
      --no-install-recommends g++-mingw-w64-x86-64 wine64 xvfb; } >/dev/null
  fi
  # The toolchain is read only when the build folder is first made.
  [ -f build/bench-win64/CMakeCache.txt ] ||
    cmake -S . -B build/bench-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
      -DCMAKE_BUILD_TYPE=Release -DMODULE_SETUP_TESTS=OFF >/dev/null
  cmake --build build/bench-win64 -j"$(nproc)" --target module-setup >/dev/null
  wine_env=tests/wine/wine_env.sh
  "$wine_env" start "$work/wine" >/dev/null
  trap '"$wine_env" stop "$work/wine"; rm -rf "$work"' EXIT
  set -a
  # shellcheck disable=SC1091
  . "$work/wine/env"
  set +a
  # Xvfb has no window manager; told nothing, Wine waits two seconds for one
  # whenever a window closes. A desktop answers at once.
  "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  winpath() { echo "Z:$1" | tr / '\\'; }
  product=$(winpath "$work/dest/")
  printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Quendrel\\Velmoric 1.0]\r\n"path"="%s"\r\n"version"="1.0"\r\n' \
    "${product//\\/\\\\}" >"$work/product.reg"
  "$WINE" regedit /S "$(winpath "$work/product.reg")"
  # The program is started from its delivery folder, as a user would.
  for t in a b c; do cp build/bench-win64/module-setup.exe "$work/trees/$t/"; done
  # Wine's first windows of a session wait for its desktop to start (about
  # ten seconds here): untimed runs on an empty delivery take that.
  mkdir -p "$work/warm/Content" "$work/dest"
  printf 'Content\r\n1.0\r\n' >"$work/warm/info.txt"
  cp build/bench-win64/module-setup.exe "$work/warm/"
  cp "$work/trees/a/.exe" "$work/dest/Velmoric_1.0.exe"
  for _ in 1 2; do "$WINE" "$work/warm/module-setup.exe" >/dev/null 2>&1 || true; done

  run_wine() {  # tool tree
    local tool=$1 tree=$2 dest=$work/dest
    rm -rf "$dest" && mkdir -p "$dest" && sync
    case $tool in
    setup.exe)
      cp "$work/trees/$tree/.exe" "$dest/Velmoric_1.0.exe"
      timed "$WINE" "$work/trees/$tree/module-setup.exe" ;;
    xcopy)
      timed "$WINE" xcopy /E /I /Q "$(winpath "$work/trees/$tree/Content")" \
        "$(winpath "$dest/Content")" ;;
    esac
  }
  printf '\nUnder Wine (%s):\n' "$("$WINE" --version)"
  printf '%-6s %-10s %10s %12s %14s\n' tree tool "median s" "peak MiB" "installer/peer"
  compare run_wine setup.exe xcopy
fi
echo
build/bench/manifest_scale --runs "$runs"
