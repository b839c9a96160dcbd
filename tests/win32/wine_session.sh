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
# Some machines cannot run 32-bit programs at all, so the 32-bit loader is
# tried, not assumed (/usr/bin/wine would pick it whenever its file exists).
# Where it does not run, the session runs it under qemu-i386 10 (user-mode
# emulation, tests/win32/fetch_qemu_user.sh puts it into BUILD_DIR/qemu-user),
# in a prefix made by the 64-bit loader: 32-bit programs then run as they do
# on a 64-bit Windows.
#
# VARIMO_WINE32_ROUTE=native or =emulated forces the 32-bit route (a native
# route that cannot run fails the start); VARIMO_WINE_SESSION names the
# session's folder inside BUILD_DIR (default: wine), so that a test can hold a
# session of its own beside the test run's.
set -euo pipefail

action=$1
build=$(cd "$2" && pwd)
session=$build/${VARIMO_WINE_SESSION:-wine}
shift 2

skipped=77
arch=$(cat "$build/windows-arch" 2>/dev/null || echo win32)
native_loader=/usr/lib/wine/wine
emulator=${VARIMO_QEMU_I386:-$build/qemu-user/usr/bin/qemu-i386}
case "$arch" in
  win64)
    loader=/usr/lib/wine/wine64
    servers="/usr/lib/wine/wineserver64"
    ;;
  *)
    arch=win32
    loader=$native_loader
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
prefix_arch=$arch
# A started session keeps the route it took.
if [ -e "$session/route" ] && [ "$action" != start ]; then
  if [ "$(cat "$session/route")" = emulated ]; then
    loader=$session/loader/lib/wine/wine
    server=/usr/lib/wine/wineserver64
    prefix_arch=win64
  fi
fi

export WINEPREFIX="$session/prefix"
export WINEARCH=$prefix_arch
export WINEDEBUG=-all
export WINELOADER=$loader
export WINESERVER=$server
# No download prompts for Mono and Gecko: the programs need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="

# Makes the emulated 32-bit loader in $session/loader, a tree laid out as
# /usr/lib is. Wine starts each new process with the loader of its
# architecture, which it takes from its own folder (where /proc/self/exe lies)
# and the name it was started by: "wine" beside a 64-bit "wine64". So the tree
# holds copies of both loaders, "wine" is a script that hands the 32-bit one
# to the emulator, and the links beside them lead Wine to its libraries and
# data. Every process of the session, and each child that a 32-bit or a 64-bit
# program starts, goes through them.
make_emulated_loader() {
  local tree=$session/loader
  rm -rf "$tree"
  mkdir -p "$tree/lib/wine" "$tree/share"
  ln -s /usr/lib/x86_64-linux-gnu "$tree/lib/x86_64-linux-gnu"
  ln -s /usr/lib/i386-linux-gnu "$tree/lib/i386-linux-gnu"
  ln -s /usr/share/wine "$tree/share/wine"
  cp /usr/lib/wine/wine64 "$tree/lib/wine/wine64"
  cp "$native_loader" "$tree/lib/wine/wine-i386"
  # Without its preloader the loader would take --version for a program's
  # name; WINELOADERNOEXEC keeps it from looking for the preloader, which only
  # reserves memory that the emulator lays out itself.
  cat >"$tree/lib/wine/wine" <<EOF
#!/bin/sh
if [ "\$1" = --version ]; then exec "$tree/lib/wine/wine64" --version; fi
WINELOADERNOEXEC=1 exec "$emulator" -L / -0 "$tree/lib/wine/wine" "$tree/lib/wine/wine-i386" "\$@"
EOF
  chmod +x "$tree/lib/wine/wine"
}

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
    rm -f "$session/unavailable" "$session/report" "$session/route"
    route=native
    why=
    forced=${VARIMO_WINE32_ROUTE:-}
    if [ "$arch" = win32 ] && [ "$forced" = emulated ]; then
      route=emulated
      why="VARIMO_WINE32_ROUTE=emulated asks for it"
    elif ! version=$("$loader" --version 2>&1 </dev/null); then
      answer=$(echo "$version" | tail -n 1)
      why="this machine cannot run the $arch Wine loader: $loader --version: ${answer##*"$loader": }"
      if [ "$arch" = win64 ] || [ "$forced" = native ]; then
        echo "$why" >"$session/unavailable"
        echo "Wine session for $build ($arch build): none, its Wine tests are skipped: $why" \
          | tee "$session/report"
        [ "$forced" = native ] && exit 1
        exit 0
      fi
      route=emulated
    fi
    if [ "$route" = emulated ]; then
      if ! emulator_version=$("$emulator" --version 2>/dev/null | head -n 1); then
        echo "no qemu-i386 at $emulator for the 32-bit Wine loader ($why):" \
          "tests/win32/fetch_qemu_user.sh $build/qemu-user fetches it" >&2
        exit 1
      fi
      make_emulated_loader
      loader=$session/loader/lib/wine/wine
      server=/usr/lib/wine/wineserver64
      export WINELOADER=$loader WINESERVER=$server WINEARCH=win64
      emulator_version=$(echo "$emulator_version" | sed 's/ version \([^ ]*\).*/ \1/')
      route="emulated under $emulator_version ($emulator), since $why"
      version=$("$loader" --version)
      boot_loader=$session/loader/lib/wine/wine64
    else
      boot_loader=$loader
    fi
    echo "${route%% *}" >"$session/route"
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
        # The lock file names the server that got the display: two sessions
        # that start at once may both have tried this number.
        if [ -e "/tmp/.X11-unix/X$number" ] && kill -0 "$(cat "$session/xvfb.pid")" 2>/dev/null \
          && [ "$(tr -d ' ' <"/tmp/.X$number-lock" 2>/dev/null)" = "$(cat "$session/xvfb.pid")" ]; then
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
    # A prefix of the other route's architecture is made anew.
    if [ "$(cat "$session/prefix-arch" 2>/dev/null)" != "$WINEARCH" ]; then
      rm -rf "$WINEPREFIX"
    fi
    if [ ! -e "$WINEPREFIX/system.reg" ]; then
      echo "$WINEARCH" >"$session/prefix-arch"
      "$boot_loader" wineboot -i >"$session/wineboot.log" 2>&1 </dev/null
    fi
    # A persistent server keeps each test's start quick.
    setsid "$server" -p >/dev/null 2>&1 </dev/null || true
    "$loader" cmd /c exit 0 >/dev/null 2>&1 </dev/null
    echo "Wine session for $build ($arch build): $route; loader $loader ($version)," \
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
