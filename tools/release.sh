#!/usr/bin/env bash
# Builds a release from a clean copy of the tree, in build folders of its own,
# and writes it to dist/:
#   module-setup-x64.exe, module-setup-x86.exe   the Windows program, signed
#                                                 when a certificate is given
#   module-setup-linux-<arch>.tar.gz              the portable program
#   sample-delivery.zip                           the sample delivery
#   SHA256SUMS                                    over all of the above
#
#   bash tools/release.sh [--pfx FILE --password-file FILE] [--timestamp URL]
#                         [--seal-keys PEM] [--out DIR] [--build DIR]
#
# --seal-keys: the public keys every program of the release carries, which
# then installs only deliveries sealed by one of them.
#
# Two runs on the same commit give the same bytes (but for the signatures):
# every date comes from the commit (SOURCE_DATE_EPOCH) and no path of the
# machine goes into a file. Installs what is missing (Debian packages; run as
# root on a fresh machine).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: release.sh [--pfx FILE --password-file FILE] [--timestamp URL]" \
    "[--seal-keys PEM] [--out DIR] [--build DIR]" >&2
  exit 64
}
pfx='' password_file='' timestamp='' seal_keys='' out=$repo/dist build=$repo/build/release
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case $1 in
  --pfx) pfx=$2 ;;
  --password-file) password_file=$2 ;;
  --timestamp) timestamp=$2 ;;
  --seal-keys) seal_keys=$(realpath "$2") ;;
  --out) out=$2 ;;
  --build) build=$2 ;;
  *) usage ;;
  esac
  shift 2
done
if [ -n "$pfx" ]; then
  [ -n "$password_file" ] || { echo "release.sh: --pfx needs --password-file" >&2; exit 64; }
  [ -r "$pfx" ] || { echo "release.sh: cannot read $pfx" >&2; exit 66; }
  [ -r "$password_file" ] || { echo "release.sh: cannot read $password_file" >&2; exit 66; }
  pfx=$(realpath "$pfx") password_file=$(realpath "$password_file")
elif [ -n "$password_file$timestamp" ]; then
  echo "release.sh: --password-file and --timestamp go with --pfx" >&2
  exit 64
fi

missing=()
command -v git >/dev/null || missing+=(git)
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
command -v make >/dev/null || missing+=(make)
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64)
command -v i686-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-i686)
command -v zip >/dev/null || missing+=(zip)
[ -f /usr/include/openssl/evp.h ] || missing+=(libssl-dev)
command -v osslsigncode >/dev/null || missing+=(osslsigncode)
if [ ${#missing[@]} -gt 0 ]; then
  echo "== installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null && apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

# Only folders that are new, empty or an earlier run's are cleared, so that a
# mistyped --out or --build never takes someone's files with it. A build
# folder is marked; a dist folder holds nothing but what a release writes.
ours() {
  local dir=$1 entry
  [ -e "$dir/.release-build" ] && return 0
  for entry in "$dir"/* "$dir"/.[!.]*; do
    [ -e "$entry" ] || continue
    case ${entry##*/} in
    module-setup-*.exe | module-setup-*.tar.gz | sample-delivery.zip | SHA256SUMS) ;;
    *) return 1 ;;
    esac
  done
  return 0
}
fresh() {
  if [ -e "$1" ] && ! ours "$1"; then
    echo "release.sh: $1 holds other files; give another folder" >&2
    exit 73
  fi
  rm -rf "$1"
  mkdir -p "$1"
}
mkdir -p "$(dirname "$out")" "$(dirname "$build")"
out=$(realpath -m "$out") build=$(realpath -m "$build")
[ "$out" != "$build" ] || { echo "release.sh: --out and --build must differ" >&2; exit 64; }
fresh "$out"
fresh "$build"
touch "$build/.release-build"

# Everything below is made the same way on every machine.
export LC_ALL=C TZ=UTC
umask 022
commit=$(git -C "$repo" rev-parse HEAD)
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$repo" log -1 --format=%ct)}
echo "== release of $commit (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
if [ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ]; then
  echo "== note: the tree has changes not committed; this release is not $commit alone"
fi

# The tracked files as they are in the tree: no build output, nothing
# untracked.
src=$build/src
mkdir -p "$src"
(cd "$repo" && git ls-files -z | while IFS= read -r -d '' f; do
  if [ -e "$f" ]; then printf '%s\0' "$f"; fi
done | tar --null -T - -cf -) | tar -xf - -C "$src"

logs=$build/logs
mkdir -p "$logs"
step() {
  local name=$1
  shift
  if ! "$@" >"$logs/$name.log" 2>&1; then
    echo "release.sh: $name failed:" >&2
    tail -n 40 "$logs/$name.log" >&2
    exit 1
  fi
}
jobs=-j$(nproc)

# The portable program, without the machine's paths (the Windows builds map
# them in cmake/windows.cmake).
map="-ffile-prefix-map=$src=."
step host-configure cmake -S "$src" -B "$build/host" -DCMAKE_BUILD_TYPE=Release \
  -DMODULE_SETUP_TESTS=OFF -DMODULE_SETUP_BENCH=OFF -DMODULE_SETUP_WINDOWS=OFF \
  -DMODULE_SETUP_SANITIZED_TESTS=OFF "-DCMAKE_C_FLAGS=$map" "-DCMAKE_CXX_FLAGS=$map" \
  "-DMODULE_SETUP_SEAL_KEYS=$seal_keys"
step host-build cmake --build "$build/host" "$jobs" --target module-setup make-sample-delivery
for arch in x64:x86_64 x86:i686; do
  step "$arch-configure" cmake -S "$src" -B "$build/${arch%%:*}" -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_TOOLCHAIN_FILE=$src/cmake/mingw-w64-${arch#*:}.cmake" -DMODULE_SETUP_TESTS=OFF \
    "-DMODULE_SETUP_SEAL_KEYS=$seal_keys"
  step "$arch-build" cmake --build "$build/${arch%%:*}" "$jobs" --target module-setup
done

# The Windows programs. The key's password reaches osslsigncode as a file
# name only (-readpass), never as a value: a command line can be read by
# every user of the machine (ps, /proc) and ends up in logs. Nothing here
# prints or copies the key or its password.
for arch in x64 x86; do
  program=$build/$arch/module-setup.exe
  if [ -n "$pfx" ]; then
    sign=(osslsigncode sign -pkcs12 "$pfx" -readpass "$password_file" -h sha256
      -n "Velmoric 1.0 Module Setup")
    [ -z "$timestamp" ] || sign+=(-ts "$timestamp")
    step "$arch-sign" "${sign[@]}" -in "$program" -out "$out/module-setup-$arch.exe"
  else
    cp "$program" "$out/module-setup-$arch.exe"
  fi
done

# The portable program and the README, as cmake --install lays them out.
stage=$build/stage
step host-install cmake --install "$build/host" --prefix "$stage/module-setup"
cp "$src/README.md" "$stage/module-setup/"
tarball=module-setup-linux-$(uname -m).tar.gz
tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
  --mode=u+rwX,go+rX,go-w --format=gnu -C "$stage" -cf - module-setup |
  gzip -n -9 >"$out/$tarball"

# The sample delivery alone: the sandbox beside it names this machine's paths.
step sample "$build/host/make-sample-delivery" "$build/sample"
mv "$build/sample/delivery" "$build/sample/sample-delivery"
chmod -R u+rwX,go+rX,go-w "$build/sample/sample-delivery"
find "$build/sample/sample-delivery" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
(cd "$build/sample" && find sample-delivery -type f | sort | zip -X -D -q -@ "$out/sample-delivery.zip")

(cd "$out" && find . -maxdepth 1 -type f -printf '%f\n' | sort | xargs sha256sum --) \
  >"$build/SHA256SUMS"
mv "$build/SHA256SUMS" "$out/SHA256SUMS"

echo "== dist: $out"
(cd "$out" && find . -type f -printf '  %f (%s bytes)\n' | sort)
if [ -n "$pfx" ]; then
  echo "== signed: module-setup-x64.exe and module-setup-x86.exe," \
    "Authenticode SHA-256" \
    "$([ -n "$timestamp" ] && echo "timestamped by $timestamp" || echo "without a timestamp")"
else
  echo "== UNSIGNED: no --pfx given; module-setup-x64.exe and module-setup-x86.exe carry" \
    "no signature, and Windows will name no publisher for them"
fi
