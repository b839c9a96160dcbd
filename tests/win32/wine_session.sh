#!/usr/bin/env bash
# One Wine session for the Windows tests of a build folder: its own Wine prefix
# and its own virtual X display, made once per test run and ended after it.
#   wine_session.sh start BUILD_DIR        makes the prefix, starts Xvfb and wineserver
#   wine_session.sh run BUILD_DIR PROGRAM [ARG...]   runs a Windows program in the session
#   wine_session.sh check BUILD_DIR        exit 0 if the session runs programs, else says
#                                          why and exits 77 (a test's "skipped")
#   wine_session.sh report BUILD_DIR       the line that says which loader ran which build
#   wine_session.sh stop BUILD_DIR         ends Wine's processes and the display
#   wine_session.sh env BUILD_DIR          prints the session's variables (for scripts)
#
# The build's architecture (BUILD_DIR/windows-arch, written by cmake) picks the
# loader: the 64-bit one for a 64-bit build, the 32-bit one for a 32-bit build.
# Some machines cannot run 32-bit programs at all, so the loader is tried, not
# assumed: /usr/bin/wine would pick the 32-bit loader whenever its file exists.
# Where it does not run, the session is "unavailable" and every test of that
# build reports itself skipped with the reason.
set -euo pipefail

action=$1
build=$(cd "$2" && pwd)
session=$build/wine
shift 2

skipped=77
arch=$(cat "$build/windows-arch" 2>/dev/null || echo win32)
case "$arch" in
  win64)
    loader=/usr/lib/wine/wine64
    servers="/usr/lib/wine/wineserver64"
    ;;
  *)
    arch=win32
    loader=/usr/lib/wine/wine
    # The 64-bit server serves 32-bit programs too, where both are installed.
    servers="/usr/lib/wine/wineserver64 /usr/lib/wine/wineserver32"
    ;;
esac
server=
for candidate in $servers; do
  if [ -x "$candidate" ]; then
    server=$candidate
    break
  fi
done

export WINEPREFIX="$session/prefix"
export WINEARCH=$arch
export WINEDEBUG=-all
export WINELOADER=$loader
export WINESERVER=$server
# No download prompts for Mono and Gecko: the programs need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="

session_display() {
  cat "$session/display" 2>/dev/null || true
}

# Why this session cannot run programs, or nothing when it can.
unavailable_reason() {
  cat "$session/unavailable" 2>/dev/null || true
}

case "$action" in
  start)
    mkdir -p "$session"
    "$0" stop "$build" || true
    rm -f "$session/unavailable" "$session/report"
    if ! version=$("$loader" --version 2>&1 </dev/null); then
      answer=$(echo "$version" | tail -n 1)
      reason="this machine cannot run the $arch Wine loader: $loader --version: ${answer##*"$loader": }"
      echo "$reason" >"$session/unavailable"
      echo "Wine session for $build ($arch build): none, its Wine tests are skipped: $reason" \
        | tee "$session/report"
      exit 0
    fi
    if [ -z "$server" ]; then
      echo "no wineserver for $arch in /usr/lib/wine" >&2
      exit 1
    fi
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
      "$loader" wineboot -i >"$session/wineboot.log" 2>&1 </dev/null
    fi
    # A persistent server keeps each test's start quick.
    setsid "$server" -p >/dev/null 2>&1 </dev/null || true
    "$loader" cmd /c exit 0 >/dev/null 2>&1 </dev/null
    echo "Wine session for $build ($arch build): loader $loader ($version)," \
      "server $server, display $DISPLAY, prefix $WINEPREFIX" | tee "$session/report"
    ;;
  check)
    reason=$(unavailable_reason)
    if [ -n "$reason" ]; then
      echo "skipped: $reason" >&2
      exit $skipped
    fi
    ;;
  run)
    reason=$(unavailable_reason)
    if [ -n "$reason" ]; then
      echo "skipped: $reason" >&2
      exit $skipped
    fi
    DISPLAY=$(session_display)
    export DISPLAY
    exec "$loader" "$@"
    ;;
  report)
    cat "$session/report" 2>/dev/null || echo "Wine session for $build: not started"
    ;;
  env)
    echo "WINEPREFIX=$WINEPREFIX"
    echo "WINEARCH=$WINEARCH"
    echo "WINEDEBUG=$WINEDEBUG"
    echo "WINELOADER=$WINELOADER"
    echo "WINESERVER=$WINESERVER"
    echo "WINEDLLOVERRIDES=$WINEDLLOVERRIDES"
    echo "DISPLAY=$(session_display)"
    ;;
  stop)
    if [ -d "$WINEPREFIX" ] && [ -n "$server" ]; then
      "$server" -k >/dev/null 2>&1 || true
      "$server" -w >/dev/null 2>&1 || true
    fi
    if [ -e "$session/xvfb.pid" ]; then
      kill "$(cat "$session/xvfb.pid")" 2>/dev/null || true
      rm -f "$session/xvfb.pid" "$session/display"
    fi
    ;;
  *)
    echo "usage: $0 start|run|check|report|env|stop BUILD_DIR [PROGRAM ARG...]" >&2
    exit 2
    ;;
esac
