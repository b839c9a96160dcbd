#!/usr/bin/env bash
# One Wine session for the Windows tests of a build folder: its own Wine prefix
# and its own virtual X display, made once per test run and ended after it.
#   wine_session.sh start BUILD_DIR        makes the prefix, starts Xvfb and wineserver
#   wine_session.sh run BUILD_DIR PROGRAM [ARG...]   runs a Windows program in the session
#   wine_session.sh stop BUILD_DIR         ends Wine's processes and the display
#   wine_session.sh env BUILD_DIR          prints the session's variables (for scripts)
set -euo pipefail

action=$1
session=$(cd "$2" && pwd)/wine
shift 2

export WINEPREFIX="$session/prefix"
export WINEARCH=win32
export WINEDEBUG=-all
# No download prompts for Mono and Gecko: the programs need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="

session_display() {
  cat "$session/display" 2>/dev/null || true
}

case "$action" in
  start)
    mkdir -p "$session"
    "$0" stop "$session/.." || true
    # A display number of our own: the first whose lock file no server holds.
    for number in $(seq 120 220); do
      if [ ! -e "/tmp/.X$number-lock" ] && [ ! -e "/tmp/.X11-unix/X$number" ]; then
        setsid Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp \
          >"$session/xvfb.log" 2>&1 </dev/null &
        echo $! >"$session/xvfb.pid"
        for _ in $(seq 1 100); do
          [ -e "/tmp/.X11-unix/X$number" ] && break
          sleep 0.1
        done
        if [ -e "/tmp/.X11-unix/X$number" ] && kill -0 "$(cat "$session/xvfb.pid")" 2>/dev/null; then
          echo ":$number" >"$session/display"
          break
        fi
      fi
    done
    if [ -z "$(session_display)" ]; then
      echo "no free X display for Xvfb" >&2
      exit 1
    fi
    export DISPLAY=$(session_display)
    if [ ! -e "$WINEPREFIX/system.reg" ]; then
      wineboot -i >"$session/wineboot.log" 2>&1 </dev/null
    fi
    # A persistent server keeps each test's start quick.
    setsid wineserver -p >/dev/null 2>&1 </dev/null || true
    wine cmd /c exit 0 >/dev/null 2>&1 </dev/null
    echo "Wine session on display $DISPLAY, prefix $WINEPREFIX"
    ;;
  run)
    DISPLAY=$(session_display)
    export DISPLAY
    exec wine "$@"
    ;;
  env)
    echo "WINEPREFIX=$WINEPREFIX"
    echo "WINEARCH=$WINEARCH"
    echo "WINEDEBUG=$WINEDEBUG"
    echo "WINEDLLOVERRIDES=$WINEDLLOVERRIDES"
    echo "DISPLAY=$(session_display)"
    ;;
  stop)
    if [ -d "$WINEPREFIX" ]; then
      wineserver -k >/dev/null 2>&1 || true
      wineserver -w >/dev/null 2>&1 || true
    fi
    if [ -e "$session/xvfb.pid" ]; then
      kill "$(cat "$session/xvfb.pid")" 2>/dev/null || true
      rm -f "$session/xvfb.pid" "$session/display"
    fi
    ;;
  *)
    echo "usage: $0 start|run|env|stop BUILD_DIR [PROGRAM ARG...]" >&2
    exit 2
    ;;
esac
