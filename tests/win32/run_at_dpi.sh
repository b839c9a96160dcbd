#!/usr/bin/env bash
# Runs a Windows program in the Wine session of BUILD_DIR with the display
# scale set to DPI (the prefix's LogPixels), and sets the scale back after.
#   run_at_dpi.sh BUILD_DIR DPI PROGRAM [ARG...]
set -uo pipefail
session=$(dirname "$0")/wine_session.sh
build=$1
dpi=$2
shift 2
"$session" check "$build" || exit
key='HKCU\Control Panel\Desktop'
"$session" run "$build" reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
VARIMO_TEST_DPI=$dpi "$session" run "$build" "$@"
status=$?
"$session" run "$build" reg delete "$key" /v LogPixels /f >/dev/null 2>&1
exit $status
