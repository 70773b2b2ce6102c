#!/usr/bin/env bash
# Builds everything and runs every test: the portable program's, and the
# Windows program's under Wine. Installs what is missing (Debian packages;
# run as root on a fresh machine). Where the Windows tools cannot be
# installed, their tests report as skipped, never as passed.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
command -v make >/dev/null || missing+=(make)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
[ -d /usr/src/googletest ] || missing+=(googletest)
[ -f /usr/include/openssl/evp.h ] || missing+=(libssl-dev)
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64)
command -v i686-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-i686)
# The event log's message table is compiled by mingw's windmc.
command -v x86_64-w64-mingw32-windmc >/dev/null || missing+=(binutils-mingw-w64-x86-64)
command -v i686-w64-mingw32-windmc >/dev/null || missing+=(binutils-mingw-w64-i686)
[ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null || missing+=(wine64)
command -v Xvfb >/dev/null || missing+=(xvfb)
# The screenshot is kept as a PNG by ImageMagick's convert; a convert that is
# something else (GraphicsMagick's, or a stand-in) leaves only the BMP.
case $(convert -version 2>/dev/null || true) in
"Version: ImageMagick"*) ;;
*) missing+=(imagemagick) ;;
esac
command -v osslsigncode >/dev/null || missing+=(osslsigncode)
command -v strace >/dev/null || missing+=(strace)
command -v openssl >/dev/null || missing+=(openssl)
command -v zip >/dev/null || missing+=(zip)
command -v clang++-14 >/dev/null || missing+=(clang-14)
ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
  missing+=(libclang-rt-14-dev)
if [ ${#missing[@]} -gt 0 ]; then
  echo "== installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  { apt-get update -q && apt-get install -y -q --no-install-recommends "${missing[@]}"; } ||
    echo "== could not install everything; tests that need it will report as skipped"
fi

# The "test" preset (CMakePresets.json) builds into build/test.
cmake --preset test >/dev/null
cmake --build --preset test -j"$(nproc)"
ctest --preset test -j"$(nproc)"
