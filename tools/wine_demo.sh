#!/usr/bin/env bash
# Runs the Windows program under Wine on the sample delivery, as a user
# would: module-setup.exe started from inside the delivery folder, the product
# key in Wine's registry. Saves a screenshot of the install window.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD/build/wine-demo

cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release -DMODULE_SETUP_TESTS=OFF \
  -DMODULE_SETUP_BENCH=OFF >/dev/null
cmake --build build/demo -j"$(nproc)" --target make-sample-delivery >/dev/null
cmake --preset windows-x64 >/dev/null
cmake --build --preset windows-x64 -j"$(nproc)" --target module-setup box-helper >/dev/null

build/demo/make-sample-delivery "$root/sample" >/dev/null
cp build/windows-x64/module-setup.exe "$root/sample/delivery/"
# A larger file keeps the window up long enough for a screenshot.
head -c 200M /dev/urandom >"$root/sample/delivery/Media/video/large.dat"

env=tests/wine/wine_env.sh
"$env" start "$root/wine" >/dev/null
trap '"$env" stop "$root/wine"' EXIT
winpath() { echo "Z:$1" | tr / '\\'; }
product=$(winpath "$root/sample/sandbox/Velmoric/")
printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Quendrel\\Velmoric 1.0]\r\n"path"="%s"\r\n"version"="1.0"\r\n' \
  "${product//\\/\\\\}" >"$root/product.reg"
"$env" run "$root/wine" regedit /S "$(winpath "$root/product.reg")"

rm -f "$root/stop"
"$env" run "$root/wine" build/windows-x64/box-helper.exe "$(winpath "$root/seen.txt")" \
  "$(winpath "$root/stop")" "$(winpath "$root/install-window.bmp")" &
helper=$!
status=0
"$env" run "$root/wine" "$root/sample/delivery/module-setup.exe" || status=$?
touch "$root/stop"
wait "$helper" || true
echo "== exit status $status"
echo "== what the helper saw:"
tr -d '\r' <"$root/seen.txt" | sed 's/^/  /'
if command -v convert >/dev/null && [ -f "$root/install-window.bmp" ] &&
  convert "$root/install-window.bmp" "$root/install-window.png" 2>/dev/null; then
  echo "== screenshot: $root/install-window.png"
fi
echo "== the product folder: $root/sample/sandbox/Velmoric"
echo "== the registry:"
"$env" run "$root/wine" reg query 'HKLM\SOFTWARE\Wow6432Node\Quendrel' /s | tr -d '\r' | sed 's/^/  /'
exit "$status"
