# Sourced by the benchmarks that time the Windows program under Wine.
# start_wine_world starts a Wine world of the benchmark's own in $work/wine,
# stopped (and $work removed) on exit, and exports its variables; winpath
# gives a Linux path as Wine's Z: drive sees it; product_reg writes
# $work/product.reg, which imports the product key with "path" naming
# $product, and nothing else under the vendor's key.
start_wine_world() {
  local wine_env=tests/wine/wine_env.sh
  # shellcheck disable=SC2064
  trap "\"$wine_env\" stop \"$work/wine\" >/dev/null 2>&1 || true; rm -rf \"$work\"" EXIT
  "$wine_env" start "$work/wine" >/dev/null
  set -a
  # shellcheck disable=SC1091
  . "$work/wine/env"
  set +a
  "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
}
winpath() { echo "Z:$1" | tr / '\\'; }
product_reg() {
  printf 'REGEDIT4\r\n\r\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Quendrel]\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Quendrel\\Velmoric 1.0]\r\n"path"="%s"\r\n"version"="1.0"\r\n' \
    "$(winpath "$product/" | sed 's/\\/\\\\/g')" >"$work/product.reg"
}
