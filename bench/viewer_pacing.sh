#!/usr/bin/env bash
# The real viewer under Xvfb, measured as a user runs it: CPU (percent of one
# core, from /proc) and the viewer's own --stats figures, for SECONDS idle and
# SECONDS under `dollmotor --demo`, at the default frame cap and with
# --max-fps 0; and the start-up time to the first frame against the floor of
# this window system and driver (bench/glx_floor: a bare Xlib + GLX window
# drawing one triangle), started in turns, seven times each. Prints tables.
#   bench/viewer_pacing.sh [BUILD_FOLDER [SECONDS]]     (default build/release, 10)
# Goals on this project's 2-core machine: idle at most 5 % of a core, the demo
# at most 25 %, latency p99 at most one frame interval + 3 ms (19.7 ms at 60
# frames a second) and at most 5 ms uncapped; start-up at most 1.1 times the floor.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
seconds="${2:-10}"
viewer="$build/app/quillo"
sender="$build/tools/dollmotor/dollmotor"
[ -x "$sender" ] || sender="$build/tools/dollmotor"
floor="$build/bench/glx_floor"
[ -x "$viewer" ] || { echo "no viewer at $viewer (cmake --preset release && cmake --build --preset release)"; exit 1; }
work="$(mktemp -d)"
xvfb=""
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# An X server on a display number it picks itself.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for i in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "no X server"; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
ticks=$(getconf CLK_TCK)

# CPU seconds (user + system) the process has used so far.
cpu() { awk -v t="$ticks" '{ sub(/.*\) /, ""); print ($12 + $13) / t }' "/proc/$1/stat"; }

# The --stats lines of a phase: mean fps, mean frame time, the latency p50
# and p99 as the median of the per-second figures, and the largest max.
summary() {
  awk '/fps, frame/ {
         fps += $2; n++; frame += $5
         if (match($0, /p50 [0-9.]+/)) { p50[++m] = substr($0, RSTART + 4, RLENGTH - 4) + 0 }
         if (match($0, /p99 [0-9.]+/)) { p99[m] = substr($0, RSTART + 4, RLENGTH - 4) + 0 }
         if (match($0, /max [0-9.]+ ms$/)) { v = substr($0, RSTART + 4, RLENGTH - 7) + 0; if (v > worst) worst = v }
       }
       function median(a, k,   i, j, t) {
         for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
         return k == 0 ? "-" : a[int((k + 1) / 2)]
       }
       END { printf "%.1f %.2f %s %s %s", (n ? fps / n : 0), (n ? frame / n : 0), median(p50, m), median(p99, m), (m ? worst : "-") }' "$1"
}

printf '| run | phase | CPU %% of a core | frames/s | frame ms | latency p50 ms | p99 ms | max ms |\n'
printf '|---|---|---|---|---|---|---|---|\n'
port=$((30000 + RANDOM % 20000))
startups=()
for run in "default (60)" "--max-fps 0"; do
  args=(--no-dialogs --stats --port "$port")
  [ "$run" = "--max-fps 0" ] && args+=(--max-fps 0)
  log="$work/viewer-$port.log"
  "$viewer" "${args[@]}" 2>"$log" &
  viewer_pid=$!
  pids+=("$viewer_pid")
  for i in $(seq 100); do grep -q "start-up:" "$log" && break; sleep 0.1; done
  startups+=("$(grep -o "swapped [0-9]* ms" "$log" | head -1 | awk '{print $2}')")
  sleep 2  # settle
  for phase in idle demo; do
    demo_pid=""
    if [ "$phase" = demo ]; then
      "$sender" --port "$port" --demo >/dev/null 2>&1 &
      demo_pid=$!
      pids+=("$demo_pid")
      sleep 1
    fi
    lines_before=$(wc -l <"$log")
    before=$(cpu "$viewer_pid")
    sleep "$seconds"
    after=$(cpu "$viewer_pid")
    tail -n +"$((lines_before + 1))" "$log" >"$work/phase.log"
    [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null || true
    read -r fps frame p50 p99 worst <<<"$(summary "$work/phase.log")"
    percent=$(awk -v a="$after" -v b="$before" -v s="$seconds" 'BEGIN { printf "%.1f", (a - b) / s * 100 }')
    printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$run" "$phase" "$percent" "$fps" "$frame" "$p50" "$p99" "$worst"
  done
  kill "$viewer_pid" 2>/dev/null || true
  wait "$viewer_pid" 2>/dev/null || true
  port=$((port + 1))
done
echo
echo "start-up to the first frame swapped (during the runs above): ${startups[*]} ms"

# Start-up against the floor, in turns on the quiet server: medians of seven.
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
viewer_ms=()
floor_ms=()
for i in $(seq 7); do
  [ -x "$floor" ] && floor_ms+=("$("$floor" | awk '{ print $1 }')")
  log="$work/start-$i.log"
  "$viewer" --no-dialogs --stats --port "$port" 2>"$log" &
  viewer_pid=$!
  for j in $(seq 100); do grep -q "start-up:" "$log" && break; sleep 0.05; done
  kill "$viewer_pid" 2>/dev/null || true
  wait "$viewer_pid" 2>/dev/null || true
  viewer_ms+=("$(grep -o "swapped [0-9]* ms" "$log" | head -1 | awk '{print $2}')")
  sleep 0.2
done
echo
printf '| start-up | runs (ms) | median ms |\n|---|---|---|\n'
printf '| viewer (first frame swapped) | %s | %s |\n' "${viewer_ms[*]}" "$(median "${viewer_ms[@]}")"
if [ "${#floor_ms[@]}" -gt 0 ]; then
  printf '| floor (Xlib + GLX, one triangle) | %s | %s |\n' "${floor_ms[*]}" "$(median "${floor_ms[@]}")"
  awk -v v="$(median "${viewer_ms[@]}")" -v f="$(median "${floor_ms[@]}")" 'BEGIN { printf "| viewer / floor | | %.2f |\n", v / f }'
fi
