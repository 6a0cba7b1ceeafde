#!/usr/bin/env bash
# The timeline's pictures for docs/: a viewer on a display of its own opens a
# 10-minute recording made into keys, at the default window size, and the
# window is saved as a PNG.
#   [KEYS="plus plus"] timeline_pictures.sh VIEWER OUT.png [VIEWER ARGUMENTS ...]
# KEYS: keys pressed in the window before the picture (xdotool's names).
set -euo pipefail
viewer=$1 out=$2
shift 2
work=$(mktemp -d)
trap 'kill $viewer_pid $xvfb_pid 2>/dev/null || true; rm -rf "$work"' EXIT
here=$(cd "$(dirname "$0")" && pwd)
# Ten minutes of 22 motors at 50 messages a second: slow waves and holds.
python3 - "$work/taught.txt" <<'PY'
import math, sys
with open(sys.argv[1], "w") as out:
    for tick in range(600 * 50):
        t = tick / 50
        for motor in range(22):
            if motor in (4, 16, 17, 18):
                continue
            wave = math.sin(t * (0.2 + 0.05 * motor) + motor) * (40 if motor % 3 else 70)
            hold = 30 * math.floor(math.sin(t * 0.05 + motor) * 2)
            out.write(f"{t:.3f} {motor} {round(127 + wave + hold)}\n")
PY
mkdir -p "$work/fb"
Xvfb :97 -screen 0 1280x1024x24 -fbdir "$work/fb" -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1
DISPLAY=:97 "$viewer" --no-dialogs --port 29517 --motion "$work/taught.txt" "$@" >"$work/viewer.log" 2>&1 &
viewer_pid=$!
window=""
for i in $(seq 100); do window=$(DISPLAY=:97 xdotool search --class TFormZELK001 2>/dev/null | head -n 1 || true); [ -n "$window" ] && break; sleep 0.3; done
[ -n "$window" ] || { cat "$work/viewer.log"; exit 1; }
sleep 4
for key in ${KEYS:-}; do DISPLAY=:97 xdotool key --window "$window" "$key"; sleep 0.3; done
sleep 1
read -r x y w h < <(DISPLAY=:97 xdotool getwindowgeometry --shell "$window" | awk -F= '{v[$1]=$2} END {print v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]}')
python3 "$here/xwd_png.py" "$work/fb/Xvfb_screen0" "$x" "$y" "$w" "$h" "$out"
echo "$out: ${w}x$h"
