#!/usr/bin/env bash
# Makes docs/screenshot-wine.png: the Windows program after a real search,
# under Wine on a virtual X display. Run by hand from a checkout after the
# Windows build: `docs/make_screenshot_wine.sh [BUILD_DIR]`, by default
# build-win32 (build-win64 where this machine cannot run 32-bit programs); it
# needs wine, Xvfb, xdotool and ImageMagick. It types into the real window, as a user would: terms, file
# types, this checkout's search/ as the folder (Wine's drive Z: is /), then
# Return. The window stands on a Wine desktop of the screen's size, which draws
# its frame; the picture is cut to the window.
set -euo pipefail
cd "$(dirname "$0")/.."
output=docs/screenshot-wine.png
build=${1:-build-win32}
session=$build/screenshot
wine_session=tests/win32/wine_session.sh

[ -e "$build/varimo.exe" ] || { echo "build ./$build/varimo.exe first" >&2; exit 1; }
mkdir -p "$session"
cp "$build/windows-arch" "$session/"
"$wine_session" start "$session"
"$wine_session" check "$session"
trap '"$wine_session" stop "$session"' EXIT
eval "$("$wine_session" env "$session" | sed 's/^/export /')"

"$WINELOADER" explorer /desktop=Varimo,1280x1024 "$build/varimo.exe" >/dev/null 2>&1 &
desktop=$(xdotool search --sync --name '^Varimo - Wine desktop$' | head -n 1)
xdotool search --sync --name '^Varimo by Tolbrek$' >/dev/null
xdotool windowfocus --sync "$desktop"
sleep 1
# No control has the focus at first; the first Tab goes to the list, the
# second to the terms.
xdotool key Tab Tab
xdotool type --delay 20 'Zeile;line'
xdotool key Tab
xdotool type --delay 20 'cpp;h'
xdotool key Tab
xdotool type --delay 5 "Z:${PWD//\//\\}\\search"
xdotool key Return
sleep 6
# A row selected, as after a click on it: the window's top-left corner is at
# (304, 229) on the desktop.
xdotool mousemove --window "$desktop" 370 358 click 1
sleep 0.5
import -window "$desktop" "$session/desktop.png"
convert "$session/desktop.png" -trim +repage "$output"
echo "wrote $output"
