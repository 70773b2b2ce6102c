#!/usr/bin/env bash
# The Wine tests' world: a fresh Wine prefix and an X display of their own.
#   wine_env.sh start DIR        make DIR/prefix, start Xvfb and a wineserver
#   wine_env.sh run DIR EXE ...  run a Windows program there
#   wine_env.sh stop DIR         end the wineserver and Xvfb
# DIR/env holds the variables (KEY=VALUE lines) for other programs.
set -euo pipefail
cmd=$1 dir=$2
shift 2
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)

load() {
  set -a
  # shellcheck disable=SC1091
  . "$dir/env"
  set +a
}

case $cmd in
start)
  [ -f "$dir/xvfb.pid" ] && "$0" stop "$dir" || true
  rm -rf "$dir"
  mkdir -p "$dir"
  # Xvfb picks a free display and writes its number; it must not hold the
  # test runner's output open, or the runner would wait for it.
  setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" \
    </dev/null >"$dir/xvfb.log" 2>&1 &
  echo $! >"$dir/xvfb.pid"
  for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
  [ -s "$dir/display" ] || { echo "Xvfb did not start"; cat "$dir/xvfb.log"; exit 1; }
  cat >"$dir/env" <<ENV
WINE=$wine
WINEPREFIX=$dir/prefix
WINEARCH=win64
WINEDEBUG=-all
WINEDLLOVERRIDES=mscoree,mshtml=
DISPLAY=:$(head -n1 "$dir/display")
ENV
  load
  # One wineserver for the whole run, kept alive between programs.
  setsid "$wineserver" -p </dev/null >"$dir/wineserver.log" 2>&1 || true
  "$wine" wineboot -i </dev/null >"$dir/wineboot.log" 2>&1
  "$wineserver" -w </dev/null >/dev/null 2>&1 &
  echo "Wine prefix $WINEPREFIX ready on display $DISPLAY"
  ;;
run)
  load
  exec "$wine" "$@"
  ;;
stop)
  if [ -f "$dir/env" ]; then
    load
    "$wineserver" -k >/dev/null 2>&1 || true
  fi
  [ -f "$dir/xvfb.pid" ] && kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
  rm -f "$dir/xvfb.pid"
  ;;
*)
  echo "usage: wine_env.sh start|run|stop DIR [EXE ARGS...]" >&2
  exit 64
  ;;
esac
