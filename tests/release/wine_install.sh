#!/usr/bin/env bash
# wine_install.sh ROOT WINE_DIR BOX_HELPER: the signed 64-bit program from the
# release installs the release's sample delivery under Wine, run from inside
# the delivery folder as from a disc, with the product key in Wine's
# registry. The box helper (tests/win32/box_helper.cc) answers any message
# box, so that a run that goes wrong ends and says what it showed.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "$0")/common.sh"
skip_unless_built
wine_dir=$2 box_helper=$3
wine_env=$(cd "$(dirname "$0")/../wine" && pwd)/wine_env.sh
[ -f "$wine_dir/env" ] || { echo "no Wine world in $wine_dir"; exit 1; }
work=$root/wine-install
rm -rf "$work"
mkdir -p "$work/Velmoric"
# What the installer takes for an installed product.
echo "placeholder for the product" >"$work/Velmoric/Velmoric_1.0.exe"

(cd "$work" && cmake -E tar xf "$root/signed/sample-delivery.zip")
delivery=$work/sample-delivery
cp "$root/signed/module-setup-x64.exe" "$delivery/module-setup.exe"

winpath() {
  local path="Z:$1"
  echo "${path//\//\\}"
}
key='HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\Quendrel'
product=$(winpath "$work/Velmoric/")
# A registry of earlier tests' courses could pass for this install's: gone.
printf 'REGEDIT4\r\n\r\n[-%s]\r\n\r\n[%s\\Velmoric 1.0]\r\n"path"="%s"\r\n"version"="1.0"\r\n' \
  "$key" "$key" "${product//\\/\\\\}" >"$work/product.reg"
# regedit has been seen to end with status 1 under load and import nothing;
# the import is whole each time, so it is tried again.
for attempt in 1 2 3; do
  "$wine_env" run "$wine_dir" regedit /S "$(winpath "$work/product.reg")" && break
  [ "$attempt" != 3 ] || fail "regedit could not import the product's key"
done

"$wine_env" run "$wine_dir" "$box_helper" "$(winpath "$work/boxes.txt")" \
  "$(winpath "$work/stop")" >"$work/helper.log" 2>&1 &
helper=$!
status=0
"$wine_env" run "$wine_dir" "$delivery/module-setup.exe" >"$work/program.log" 2>&1 || status=$?
touch "$work/stop"
wait "$helper" || true
if [ "$status" != 0 ] || grep -q '^box' "$work/boxes.txt" 2>/dev/null; then
  cat "$work/program.log" "$work/boxes.txt" 2>/dev/null || true
  fail "exit status $status (boxes above)"
fi

for folder in Media Lessons; do
  diff -r "$delivery/$folder" "$work/Velmoric/$folder" || fail "$folder not copied as it is"
done
while IFS='|' read -r from to; do
  cmp "$delivery/$from" "$work/Velmoric/$to" || fail "$to not installed"
done <<'DOCUMENTS'
About Intro Course.txt|About/About Intro Course.txt
Trademark Intro Course_3.txm|About/Trademark Intro Course_3.txm
Glossary Safety.txt|Glossary/Glossary Safety.txt
DOCUMENTS

"$wine_env" run "$wine_dir" reg query "$key\\Velmoric 1.0\\Intro Course\\Modules" |
  tr -d '\r' >"$work/modules.txt"
grep -Eq '^ +ModuleString +REG_SZ +VM-INTRO-01$' "$work/modules.txt" ||
  { cat "$work/modules.txt"; fail "Intro Course is not registered"; }
[ "$failed" = 1 ] || echo "the signed program installed the sample delivery"
exit "$failed"
