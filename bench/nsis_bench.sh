#!/usr/bin/env bash
# Times the Windows program under Wine side by side with the NSIS installer a
# vendor would write for the same job (made from the delivery's info.txt by
# make-nsis-script, built by makensis), and with Wine's xcopy where only
# content is copied. Alternating runs, each from a fresh product folder and
# registry; prints the median seconds with the fastest and slowest run (a
# machine's speed can drift by a tenth or more within one benchmark), the
# ratio module-setup.exe/peer (of the medians, and the lowest and highest of
# the runs' own, run k of one tool against run k of the other) and the peak
# memory of each. The product folder lies on C: inside the Wine prefix, as a
# vendor's install goes to a folder of drive C:; a Linux folder reached
# through Wine's Z: mapping costs some tools far more than others. The install
# window's longest wait for an answer is timed from another process
# (box-helper with BOX_HELPER_POLL) in as many runs of the program again:
# asking the window every millisecond takes the program time of its own, so
# those runs are not the timed ones.
# Where content alone is copied, bare-copy.exe runs too: the calls the
# program's copy makes for each file and nothing around them, on as many
# threads; its row shows what those calls cost under this Wine, and the
# program's ratio to it, how much of its time is its own.
#   bash bench/nsis_bench.sh [RUNS]        (default 5 runs of each)
# Workloads, by default one tenth of the full sizes so that a run takes a few
# minutes; BENCH_FULL=1 takes the full ones:
#   docs     3,000 courses, each with About, Trademark 1 and Glossary, and
#            2,000 content files of 1-16 KB       (full: 11,001 files)
#   files    20,000 content files of 1-16 KB (the copy benchmark's tree b)
#   courses  3,276 courses without documents
#   most     32,767 courses without documents (the program alone: NSIS takes
#            minutes to compile a script of that size; compare it with
#            courses)
# BENCH_WORKLOADS="courses most" runs only those. NSIS_BENCH_PROGRAM=PATH times
# that module-setup.exe (an earlier build, say) in place of the one built
# here. Installs makensis (nsis), mingw-w64, wine64 and xvfb when they are
# missing.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
if [ "${BENCH_FULL:-0}" = 1 ]; then
  docs=3000 files=20000 courses=3276 most=32767
else
  docs=300 files=2000 courses=328 most=3276
fi

workloads=" ${BENCH_WORKLOADS:-docs files courses most} "
chosen() { [[ $workloads == *" $1 "* ]]; }

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
missing=()
command -v makensis >/dev/null || missing+=(nsis)
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64)
[ -x "$wine" ] || missing+=(wine64)
command -v Xvfb >/dev/null || missing+=(xvfb)
if [ ${#missing[@]} -gt 0 ]; then
  { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
    --no-install-recommends "${missing[@]}"; } >/dev/null
fi

cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DMODULE_SETUP_TESTS=OFF \
  -DMODULE_SETUP_WINDOWS=OFF -DMODULE_SETUP_SANITIZED_TESTS=OFF >/dev/null
cmake --build build/bench -j"$(nproc)" --target make-bench-trees make-nsis-script >/dev/null
cmake --preset windows-x64 >/dev/null
cmake --build --preset windows-x64 -j"$(nproc)" --target module-setup box-helper bare-copy >/dev/null
win=build/windows-x64
program=${NSIS_BENCH_PROGRAM:-$win/module-setup.exe}

# On the disk, not in memory: /var/tmp.
work=$(mktemp -d /var/tmp/nsis-bench.XXXXXX)
wine_env=tests/wine/wine_env.sh
trap '"$wine_env" stop "$work/wine" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
echo "== writing the deliveries under $work"
make_tree() {  # workload tree
  chosen "$1" || return 0
  build/bench/make-bench-trees "$work/trees" "$2"
  mv "$work/trees/${2%%=*}" "$work/$1"
}
make_tree docs d="$docs"
make_tree files b="$files"
make_tree courses e="$courses"
make_tree most e="$most"

winpath() { echo "Z:$1" | tr / '\\'; }
echo "== building the NSIS installers"
for w in docs files courses; do
  chosen "$w" || continue
  cp "$program" "$work/$w/"
  build/bench/make-nsis-script "$work/$w" "$work/$w.nsi" "$work/$w/nsis-setup.exe"
  /usr/bin/time -f '%e' -o "$work/time.txt" \
    makensis -V1 -INPUTCHARSET CP1252 "$work/$w.nsi" >"$work/$w.makensis.log"
  printf '   %-8s %7s script lines, makensis %s s\n' "$w" "$(wc -l <"$work/$w.nsi")" \
    "$(cat "$work/time.txt")"
done
! chosen most || cp "$program" "$work/most/"

"$wine_env" start "$work/wine" >/dev/null
set -a
# shellcheck disable=SC1091
. "$work/wine/env"
set +a
# Xvfb has no window manager; told nothing, Wine waits two seconds for one
# whenever a window closes. A desktop answers at once.
"$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
# The product folder, on C: inside the prefix.
dest="$WINEPREFIX/drive_c/Program Files (x86)/Velmoric 1.0"
destwin='C:\Program Files (x86)\Velmoric 1.0'
product="$destwin\\"
printf 'REGEDIT4\r\n\r\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Quendrel]\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Quendrel\\Velmoric 1.0]\r\n"path"="%s"\r\n"version"="1.0"\r\n' \
  "${product//\\/\\\\}" >"$work/product.reg"
echo placeholder >"$work/Velmoric_1.0.exe"

# A fresh product folder and registry: the product key alone, and no
# install record, so that every run of module-setup.exe is a first install.
fresh() {
  rm -rf "$dest" "$WINEPREFIX/drive_c/ProgramData/Quendrel" && mkdir -p "$dest" &&
    cp "$work/Velmoric_1.0.exe" "$dest/"
  "$WINE" regedit /S "$(winpath "$work/product.reg")"
  sync
}

# Wine's first windows of a session wait for its desktop to start: untimed
# runs on an empty delivery take that.
mkdir -p "$work/warm/Content"
printf 'Content\r\n1.0\r\n' >"$work/warm/info.txt"
cp "$program" "$work/warm/"
fresh
for _ in 1 2; do "$WINE" "$work/warm/module-setup.exe" >/dev/null 2>&1 || true; done

# One timed run: appends "seconds peak_kib longest_wait_ms" to $work/W.TOOL.
run() {  # tool workload
  local tool=$1 w=$2 wait_ms=-
  fresh
  case $tool in
  setup.exe)
    /usr/bin/time -f '%e %M' -o "$work/time.txt" "$WINE" "$work/$w/module-setup.exe" \
      >/dev/null 2>&1 || echo "module-setup.exe on $w ended with status $?" >&2
    ;;
  probe)
    rm -f "$work/stop" "$work/seen.txt"
    BOX_HELPER_POLL=1 "$WINE" "$win/box-helper.exe" "$(winpath "$work/seen.txt")" \
      "$(winpath "$work/stop")" >/dev/null 2>&1 &
    local helper=$!
    /usr/bin/time -f '%e %M' -o "$work/time.txt" "$WINE" "$work/$w/module-setup.exe" \
      >/dev/null 2>&1 || echo "module-setup.exe on $w ended with status $?" >&2
    touch "$work/stop"
    wait "$helper" || true
    wait_ms=$(tr -d '\r' <"$work/seen.txt" | awk '$1 == "response_max_ms" { print $2 }')
    ;;
  bare-copy)
    /usr/bin/time -f '%e %M' -o "$work/time.txt" "$WINE" "$win/bare-copy.exe" \
      "$(winpath "$work/$w/Content")" "$destwin\\Content" >/dev/null 2>&1 ||
      echo "bare-copy.exe on $w ended with status $?" >&2
    ;;
  nsis)
    /usr/bin/time -f '%e %M' -o "$work/time.txt" "$WINE" "$work/$w/nsis-setup.exe" \
      >/dev/null 2>&1 || echo "nsis-setup.exe on $w ended with status $?" >&2
    ;;
  xcopy)
    /usr/bin/time -f '%e %M' -o "$work/time.txt" "$WINE" xcopy /E /I /Q \
      "$(winpath "$work/$w/Content")" "$destwin\\Content" >/dev/null 2>&1
    ;;
  esac
  echo "$(cat "$work/time.txt") ${wait_ms:--}" >>"$work/$w.$tool"
  # What the run left, to see that the tools did the same job.
  (cd "$dest" && find . -type f | wc -l) >"$work/$w.$tool.files"
  "$WINE" reg query 'HKLM\SOFTWARE\Wow6432Node\Quendrel' /s 2>/dev/null |
    grep -c -e ModuleString -e RepNum >"$work/$w.$tool.values" || true
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# Runs each tool on workload W, and the probed runs of module-setup.exe, the
# order turning each run, then prints a row per tool and one for the probed
# runs, whose longest wait goes on module-setup.exe's row.
#   compare W TOOL...   (the first tool is module-setup.exe)
compare() {
  local w=$1 run k tool m spread peak ratio inst wait_ms
  shift
  local tools=("$@")
  local order=("$@" probe)
  local n=${#order[@]}
  for tool in "${order[@]}"; do : >"$work/$w.$tool"; done
  for run in $(seq "$runs"); do
    for k in $(seq 0 $((n - 1))); do
      run "${order[$(((run + k) % n))]}" "$w"
    done
  done
  inst=$(cut -d' ' -f1 "$work/$w.${tools[0]}" | median)
  for tool in "${order[@]}"; do
    m=$(cut -d' ' -f1 "$work/$w.$tool" | median)
    spread=$(cut -d' ' -f1 "$work/$w.$tool" | sort -n |
      awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo "-" hi }')
    peak=$(cut -d' ' -f2 "$work/$w.$tool" | sort -n | tail -1)
    wait_ms=""
    [ "$tool" = "${tools[0]}" ] && wait_ms=$(cut -d' ' -f3 "$work/$w.probe" | sort -n | tail -1)
    ratio=$(awk -v i="$inst" -v p="$m" 'BEGIN { printf (p > 0 ? "%.2f" : "-"), i / p }')
    # Run k of module-setup.exe against run k of the peer, which ran beside it.
    ratio="$ratio $(paste -d' ' <(cut -d' ' -f1 "$work/$w.${tools[0]}") \
      <(cut -d' ' -f1 "$work/$w.$tool") | awk '$2 > 0 { r = $1 / $2
        if (n++ == 0 || r < lo) lo = r; if (r > hi) hi = r }
        END { if (n) printf "%.2f-%.2f", lo, hi }')"
    [ "$tool" = "${tools[0]}" ] || [ "$tool" = probe ] && ratio=""
    printf '%-8s %-10s %10s %13s %10.1f %8s %8s %16s %15s\n' "$w" "${tool/probe/(probed)}" "$m" "$spread" \
      "$(awk -v k="$peak" 'BEGIN{print k/1024}')" "$(cat "$work/$w.$tool.files")" \
      "$(cat "$work/$w.$tool.values")" "$wait_ms" "$ratio"
  done
}

printf '\nUnder Wine (%s), %s runs each, medians:\n' "$("$WINE" --version)" "$runs"
printf '%-8s %-10s %10s %13s %10s %8s %8s %16s %15s\n' workload tool "median s" "range s" "peak MiB" \
  files values "longest wait ms" "ratio (range)"
! chosen docs || compare docs setup.exe nsis
! chosen files || compare files setup.exe xcopy nsis bare-copy
! chosen courses || compare courses setup.exe nsis
! chosen most || compare most setup.exe
printf '\n(probed): module-setup.exe again, its window asked every millisecond from\n'
printf 'another process; the longest wait is from these runs.\n'
printf '\nsizes: docs %s courses, files %s, courses %s and %s (BENCH_FULL=1: full sizes)\n' \
  "$docs" "$files" "$courses" "$most"
chosen courses && chosen most || exit 0
m1=$(cut -d' ' -f1 "$work/courses.setup.exe" | median)
m2=$(cut -d' ' -f1 "$work/most.setup.exe" | median)
awk -v a="$m1" -v b="$m2" -v x="$courses" -v y="$most" \
  'BEGIN { printf "module-setup.exe, %d courses / %d courses: %.2f\n", y, x, b / a }'
