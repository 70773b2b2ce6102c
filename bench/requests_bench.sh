#!/usr/bin/env bash
# Counts what each tool asks of the system: the requests Wine's server
# handles, per copied file and per course, for module-setup.exe, the NSIS
# installer a vendor would write for the same job (make-nsis-script) and
# xcopy (files only).
#   bash bench/requests_bench.sh [N]      (default 1000)
#   REQUESTS_DETAIL=1 bash bench/requests_bench.sh [N]
# With REQUESTS_DETAIL=1 each of module-setup.exe's figures is followed by
# where its requests go: per request kind, per item, the larger first.
# SETUP_EXE=path counts that build of module-setup.exe (an earlier one, to
# compare) in place of the one built here; STAMPED_EXE=path the same for
# stamped-copy.exe.
# Last, the requests of a reinstall that leaves each unchanged file unread on
# its stamps, both the delivery's side and the product's: the Windows
# layer's content copy again (stamped-copy.exe), with the access lists taken
# as closed to all but administrators, which under Wine they never are.
# Each tool runs on a delivery of N items and on one of none; the difference
# divided by N is its cost per item. The server writes its trace to the
# standard error it was started with, and only when a traced program starts
# it: the running server is ended before each counted run, and that run's
# standard error kept. Only the tool's own process is counted (see kinds),
# and its start-up costs the same in both runs and cancels out.
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-1000}

missing=()
command -v makensis >/dev/null || missing+=(nsis)
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64)
command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
command -v Xvfb >/dev/null || missing+=(xvfb)
if [ ${#missing[@]} -gt 0 ]; then
  { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
    --no-install-recommends "${missing[@]}"; } >/dev/null
fi

cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DMODULE_SETUP_TESTS=OFF \
  -DMODULE_SETUP_WINDOWS=OFF -DMODULE_SETUP_SANITIZED_TESTS=OFF >/dev/null
cmake --build build/bench -j"$(nproc)" --target make-bench-trees make-nsis-script >/dev/null
cmake --preset windows-x64 >/dev/null
cmake --build --preset windows-x64 -j"$(nproc)" --target module-setup stamped-copy >/dev/null
win=build/windows-x64

work=$(mktemp -d /var/tmp/requests-bench.XXXXXX)
wine_env=tests/wine/wine_env.sh
trap '"$wine_env" stop "$work/wine" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
# Deliveries, no course in either of the first two:
# - files-N: N content files of 1-16 KB in one folder, the cost of a file
#   itself;
# - tree-N: the same files as delivery b lays them out, about 4.5 to a
#   folder in 220 folders, so that each folder's cost counts too;
# - courses-N: N courses without documents, one content file.
build/bench/make-bench-trees "$work/t" "b=$n" "e=$n" >/dev/null
mv "$work/t/b" "$work/tree-$n"
mv "$work/t/e" "$work/courses-$n"
mkdir -p "$work/files-$n/Content/Files"
cp "$work/tree-$n/info.txt" "$work/files-$n/"
find "$work/tree-$n/Content" -type f -exec cp -t "$work/files-$n/Content/Files" {} +
# The same deliveries with none of the items (make-bench-trees reads 0 as
# its default size).
mkdir -p "$work/files-0/Content/Files" "$work/tree-0/Content"
cp "$work/tree-$n/info.txt" "$work/files-0/"
cp "$work/tree-$n/info.txt" "$work/tree-0/"
cp -r "$work/courses-$n" "$work/courses-0"
printf 'Content\r\n1.0\r\n' >"$work/courses-0/info.txt"
for d in files-"$n" files-0 tree-"$n" tree-0 courses-"$n" courses-0; do
  mkdir -p "$work/$d/Content"
  cp "${SETUP_EXE:-$win/module-setup.exe}" "$work/$d/module-setup.exe"
  build/bench/make-nsis-script "$work/$d" "$work/$d.nsi" "$work/$d/nsis-setup.exe"
  makensis -V1 -INPUTCHARSET CP1252 "$work/$d.nsi" >/dev/null
done

"$wine_env" start "$work/wine" >/dev/null
set -a
# shellcheck disable=SC1091
. "$work/wine/env"
set +a
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
"$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
winpath() { echo "Z:$1" | tr / '\\'; }
dest=$work/dest
printf 'REGEDIT4\r\n\r\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Quendrel]\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Quendrel\\Velmoric 1.0]\r\n"path"="%s"\r\n"version"="1.0"\r\n' \
  "$(winpath "$dest/" | sed 's/\\/\\\\/g')" >"$work/product.reg"

# Requests in one traced run of the tool on a delivery: every call line of
# the trace ("0024: open_file( ... )"), not the replies ("... ) = 0 {").
count() {  # tool delivery
  local tool=$1 d=$2
  rm -rf "$dest" && mkdir -p "$dest" && echo placeholder >"$dest/Velmoric_1.0.exe"
  "$WINE" regedit /S "$(winpath "$work/product.reg")"
  # A fresh record store: no earlier install of the same delivery.
  "$WINE" cmd /c rmdir /s /q 'C:\ProgramData\Quendrel' >/dev/null 2>&1 || true
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w >/dev/null 2>&1 || true
  case $tool in
  setup) WINEDEBUG=+server "$WINE" "$work/$d/module-setup.exe" /quiet 2>"$work/trace" ;;
  nsis) WINEDEBUG=+server "$WINE" "$work/$d/nsis-setup.exe" 2>"$work/trace" ;;
  xcopy)
    WINEDEBUG=+server "$WINE" xcopy /E /I /Q "$(winpath "$work/$d/Content")" \
      "$(winpath "$dest/Content")" >/dev/null 2>"$work/trace"
    ;;
  esac
  # The server goes on writing until the last process of its session ends.
  "$wineserver" -w >/dev/null 2>&1 || true
}
# Request kinds and how often the tool's own process asked each: "name
# count" lines. Wine's own services ask the server too, some in one run and
# not the other, so only the tool's process counts, with every thread it
# started: the process started right after a thread opened the tool's
# program (xcopy), or else the one that opened it and went on to open
# something else, loading it itself (the installers). A process started
# right after the program was opened wins: the loader that starts it may
# open other files between its looks at the program.
kinds() {  # exe
  awk -v exe="$(echo "$1" | tr 'A-Z' 'a-z')" '
    function field(name,   rest) {
      rest = substr($0, index($0, name "=") + length(name) + 1)
      return substr(rest, 1, 4)
    }
    !/^[0-9a-f][0-9a-f][0-9a-f][0-9a-f]: / { next }
    { t = substr($0, 1, 4) }
    /^....: create_file\( / {
      is_exe = index(tolower($0), exe) > 0
      if (opened[t] && !is_exe && self == "") self = pid_of[t]
      opened[t] = is_exe
    }
    /^....: new_process\(\) = 0 / && opened[t] && child == "" { child = field("pid") }
    /^....: init_first_thread\(\) = 0 / { pid_of[t] = field("pid") }
    /^....: new_thread\( process=ffffffff/ { own[t] = 1 }
    /^....: new_thread\(\) = 0 / { if (own[t]) pid_of[field("tid")] = pid_of[t]; own[t] = 0 }
    /^....: [a-z_0-9]+\(/ && !/\) = / {
      name = substr($0, 7); sub(/\(.*/, "", name); n[pid_of[t] " " name]++
    }
    END {
      target = child != "" ? child : self
      for (k in n) {
        split(k, part, " ")
        if (part[1] == target) print part[2], n[k]
      }
    }' "$work/trace"
}
exe_of() {  # tool
  case $1 in setup) echo module-setup.exe ;; nsis) echo nsis-setup.exe ;; xcopy) echo xcopy.exe ;; esac
}
per_item() {  # tool kind
  local with without
  count "$1" "$2-$n"
  kinds "$(exe_of "$1")" >"$work/kinds-with"
  count "$1" "$2-0"
  kinds "$(exe_of "$1")" >"$work/kinds-without"
  with=$(awk '{s += $2} END {print s + 0}' "$work/kinds-with")
  without=$(awk '{s += $2} END {print s + 0}' "$work/kinds-without")
  echo "scale=2; ($with - $without) / $n" | bc
}
# The last per_item's difference by request kind, per item.
detail() {
  [ "${REQUESTS_DETAIL:-0}" = 1 ] || return 0
  join -a1 -a2 -e 0 -o 0,1.2,2.2 <(sort "$work/kinds-with") <(sort "$work/kinds-without") |
    awk -v n="$n" '{d = ($2 - $3) / n; if (d >= 0.05 || d <= -0.05) printf "  %-28s %6.2f\n", $1, d}' |
    sort -k2 -nr
}

echo "== requests to the Wine server per item, $n items"
echo "   (per file: in one folder; in folders: delivery b's layout, each folder's cost shared by its files)"
printf '%-18s %10s %12s %12s\n' tool 'per file' 'in folders' 'per course'
if [ "${REQUESTS_DETAIL:-0}" = 1 ]; then
  for kind in files tree courses; do
    echo "module-setup.exe, $kind: $(per_item setup $kind)"
    detail
  done
fi
row() {  # tool name
  printf '%-18s %10s %12s %12s\n' "$2" "$(per_item "$1" files)" "$(per_item "$1" tree)" \
    "$([ "$1" = xcopy ] && echo - || per_item "$1" courses)"
}
row setup module-setup.exe
row nsis NSIS
row xcopy xcopy

# The requests of stamped-copy.exe's first copy again, the one that leaves
# every file unread on its stamps: those its own process asks between its
# first and second open of the marker file, per request kind ("name count").
stamped_kinds() {  # delivery
  local d=$1
  rm -rf "$WINEPREFIX/drive_c/stamped" && mkdir -p "$WINEPREFIX/drive_c/stamped"
  # A marker that is there: Wine answers the open of a missing file without
  # asking its server.
  echo marker >"$WINEPREFIX/drive_c/stamped-marker"
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w >/dev/null 2>&1 || true
  WINEDEBUG=+server "$WINE" "$win/stamped-copy.exe" "$(winpath "$work/$d/Content")" \
    'C:\stamped\Content' 'C:\stamped-marker' >/dev/null 2>"$work/trace"
  "$wineserver" -w >/dev/null 2>&1 || true
  awk '
    function field(name,   rest) {
      rest = substr($0, index($0, name "=") + length(name) + 1)
      return substr(rest, 1, 4)
    }
    !/^[0-9a-f][0-9a-f][0-9a-f][0-9a-f]: / { next }
    { t = substr($0, 1, 4) }
    /^....: init_first_thread\(\) = 0 / { pid_of[t] = field("pid") }
    /^....: new_thread\( process=ffffffff/ { own[t] = 1 }
    /^....: new_thread\(\) = 0 / { if (own[t]) pid_of[field("tid")] = pid_of[t]; own[t] = 0 }
    /^....: create_file\( / && index($0, "stamped-marker") {
      if (self == "") self = pid_of[t]
      if (pid_of[t] == self) marks++
      next
    }
    /^....: [a-z_0-9]+\(/ && !/\) = / && marks == 1 && pid_of[t] == self {
      name = substr($0, 7); sub(/\(.*/, "", name); n[name]++
    }
    END { for (k in n) print k, n[k] }' "$work/trace"
}
stamped_per_file() {  # kind
  local with without
  stamped_kinds "$1-$n" >"$work/kinds-with"
  stamped_kinds "$1-0" >"$work/kinds-without"
  with=$(awk '{s += $2} END {print s + 0}' "$work/kinds-with")
  without=$(awk '{s += $2} END {print s + 0}' "$work/kinds-without")
  echo "scale=2; ($with - $without) / $n" | bc
}
if [ -n "${STAMPED_EXE:-}" ]; then
  mkdir -p "$work/bin" && cp "$STAMPED_EXE" "$work/bin/stamped-copy.exe" && win=$work/bin
fi
echo "== requests per unchanged file left unread on its stamps, $n files (stamped-copy.exe)"
if [ "${REQUESTS_DETAIL:-0}" = 1 ]; then
  for kind in files tree; do
    echo "$kind: $(stamped_per_file $kind)"
    detail
  done
fi
printf '%-18s %10s %12s\n' '' 'per file' 'in folders'
printf '%-18s %10s %12s\n' 'left unread' "$(stamped_per_file files)" "$(stamped_per_file tree)"
