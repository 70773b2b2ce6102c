#!/usr/bin/env bash
# Counts what each tool asks of the system: the requests Wine's server
# handles, per copied file and per course, for module-setup.exe, the NSIS
# installer a vendor would write for the same job (make-nsis-script) and
# xcopy (files only).
#   bash bench/requests_bench.sh [N]      (default 1000)
#   REQUESTS_DETAIL=1 bash bench/requests_bench.sh [N]
# With REQUESTS_DETAIL=1 each of module-setup.exe's figures is followed by
# where its requests go: per request kind, per item, the larger first.
# Each tool runs on a delivery of N items and on one of none; the difference
# divided by N is its cost per item. The server writes its trace to the
# standard error it was started with, and only when a traced program starts
# it: the running server is ended before each counted run, and that run's
# standard error kept. Start-up and the services Wine starts cost the same
# in both runs and cancel out.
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
cmake --build --preset windows-x64 -j"$(nproc)" --target module-setup >/dev/null
win=build/windows-x64

work=$(mktemp -d /var/tmp/requests-bench.XXXXXX)
wine_env=tests/wine/wine_env.sh
trap '"$wine_env" stop "$work/wine" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
# Deliveries: files-N and files-0 (N content files of 1-16 KB, no course),
# courses-N and courses-0 (N courses without documents, one content file).
build/bench/make-bench-trees "$work/t" "b=$n" "e=$n" >/dev/null
mv "$work/t/b" "$work/files-$n"
mv "$work/t/e" "$work/courses-$n"
# The same deliveries with none of the items (make-bench-trees reads 0 as
# its default size).
cp -r "$work/files-$n" "$work/files-0"
rm -rf "$work/files-0/Content" && mkdir "$work/files-0/Content"
cp -r "$work/courses-$n" "$work/courses-0"
printf 'Content\r\n1.0\r\n' >"$work/courses-0/info.txt"
for d in files-"$n" files-0 courses-"$n" courses-0; do
  mkdir -p "$work/$d/Content"
  cp "$win/module-setup.exe" "$work/$d/"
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
calls() { grep -E '^[0-9a-f]{4}: [a-z_0-9]+\(' "$work/trace" | grep -vc ') = ' || true; }
# Request kinds and how often each was asked: "name count" lines.
kinds() {
  grep -E '^[0-9a-f]{4}: [a-z_0-9]+\(' "$work/trace" | grep -v ') = ' |
    sed -E 's/^[0-9a-f]{4}: ([a-z_0-9]+)\(.*/\1/' | sort | uniq -c | awk '{print $2, $1}'
}
per_item() {  # tool kind
  local with without
  count "$1" "$2-$n"
  with=$(calls)
  [ "${REQUESTS_DETAIL:-0}" = 1 ] && kinds >"$work/kinds-with"
  count "$1" "$2-0"
  without=$(calls)
  [ "${REQUESTS_DETAIL:-0}" = 1 ] && kinds >"$work/kinds-without"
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
printf '%-18s %14s %12s\n' tool 'per file' 'per course'
if [ "${REQUESTS_DETAIL:-0}" = 1 ]; then
  echo "module-setup.exe per file: $(per_item setup files)"
  detail
  echo "module-setup.exe per course: $(per_item setup courses)"
  detail
fi
printf '%-18s %14s %12s\n' module-setup.exe "$(per_item setup files)" "$(per_item setup courses)"
printf '%-18s %14s %12s\n' NSIS "$(per_item nsis files)" "$(per_item nsis courses)"
printf '%-18s %14s %12s\n' xcopy "$(per_item xcopy files)" -
