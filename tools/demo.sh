#!/usr/bin/env bash
# Builds module-setup, writes the sample delivery and a sandbox product, and
# installs the sample the way a user would: the program run from inside the
# delivery folder, with no arguments but the sandbox registry.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
command -v make >/dev/null || missing+=(make)
[ -f /usr/include/openssl/evp.h ] || missing+=(libssl-dev)
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q && apt-get install -y -q "${missing[@]}"
fi

build=build/demo
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMODULE_SETUP_TESTS=OFF \
  -DMODULE_SETUP_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target module-setup make-sample-delivery >/dev/null

sample="$PWD/build/sample"
"$build/make-sample-delivery" "$sample" >/dev/null
cp "$build/module-setup" "$sample/delivery/module-setup"

echo "== $sample/delivery/module-setup --registry $sample/sandbox/HKEY_LOCAL_MACHINE.reg"
status=0
"$sample/delivery/module-setup" --registry "$sample/sandbox/HKEY_LOCAL_MACHINE.reg" || status=$?
echo "== exit status $status"
echo
echo "== the product folder, $sample/sandbox/Velmoric:"
(cd "$sample/sandbox/Velmoric" && find . -mindepth 1 | sort | sed 's|^\./|  |')
echo
echo "== the registry, $sample/sandbox/HKEY_LOCAL_MACHINE.reg:"
tr -d '\r' <"$sample/sandbox/HKEY_LOCAL_MACHINE.reg" | sed 's/^/  /'
exit "$status"
