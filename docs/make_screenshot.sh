#!/usr/bin/env bash
# Makes docs/screenshot.png: the desktop program after a real search, on a
# virtual X display. Run by hand from a checkout after the build
# (./build/varimo); on Debian, as root, it installs what it needs first.
# It types into the real window, as a user would: terms, file types, a small
# sample folder of notes and logs that it makes (and removes) as the folder,
# then Return.
set -euo pipefail
cd "$(dirname "$0")/.."
output=docs/screenshot.png
display=:97

if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null || ! command -v import >/dev/null; then
  apt-get update && apt-get install -y xvfb xauth xdotool imagemagick fonts-dejavu-core
fi
[ -x build/varimo ] || { echo "build ./build/varimo first" >&2; exit 1; }

# A neutral tree: what a user might search, nothing of this checkout.
sample=/tmp/Beispiele
rm -rf "$sample"
mkdir -p "$sample/Berichte/2026" "$sample/Notizen" "$sample/Protokolle/alt"
printf 'Start 08:00\nWarnung: Platte fast voll\nEnde 08:05\n' >"$sample/Protokolle/dienst.log"
printf 'Start 07:58\nVerbindung hergestellt\nFehler: Zeitüberschreitung\n' >"$sample/Protokolle/netz.log"
printf 'ok\nok\nok\nFEHLER beim Sichern\n' >"$sample/Protokolle/alt/sicherung.log"
printf 'Einkauf\nBrot, Milch\n' >"$sample/Notizen/einkauf.txt"
printf 'Ideen\n- Fehler im Kalender melden\n' >"$sample/Notizen/ideen.txt"
printf 'Quartal 3\nUmsatz gestiegen\nWarnung zur Lieferkette\n' >"$sample/Berichte/2026/q3.txt"
printf 'Quartal 4\nalles im Plan\n' >"$sample/Berichte/2026/q4.txt"

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp &
xvfb=$!
trap 'kill "$varimo" "$xvfb" 2>/dev/null || true; rm -rf "$sample"' EXIT
export DISPLAY="$display"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

./build/varimo &
varimo=$!
window=$(xdotool search --sync --name '^Varimo by Tolbrek$' | head -n 1)
xdotool windowfocus --sync "$window"
# No control has the focus at first; the first Tab goes to the list, the
# second to the terms.
xdotool key --window "$window" Tab Tab
xdotool type --delay 20 'fehler;warnung'
xdotool key Tab
xdotool type --delay 20 'txt;log'
xdotool key Tab
xdotool type --delay 5 "$sample/"
xdotool key Return
sleep 3
# A row selected, as after a click on it.
xdotool mousemove --window "$window" 60 100 click 1
sleep 0.5
import -window "$window" "$output"
echo "wrote $output"
