#!/usr/bin/env bash
# The web view under dollmotor --demo: the latency from the server reading a
# datagram to the pose written to each page's socket (the server's share)
# and to the page's animation frame that shows it (p50, p99, as the pages
# report it), the server's CPU (per cent of one core), and per page the poses
# received, frames drawn and poses shown a second, with 1, 4 and 16 pages
# open in headless chromium on this machine. Each case REPEATS times
# (default 3), SECONDS each (default 15); the table gives the medians.
#   bench/web_latency.sh [BUILD]   (BUILD: a build folder, default build/release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
repeats=${REPEATS:-3} seconds=${SECONDS_EACH:-15}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }  # user + system ticks
median() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

printf "| pages | to the socket p50 (ms) | p99 | to the page's frame p50 (ms) | p99 | server CPU (%% of a core) | samples | per page: poses received/s | frames drawn/s | poses shown/s |\n|---|---|---|---|---|---|---|---|---|---|\n"
for pages in 1 4 16; do
  : >"$work/rows"
  for run in $(seq "$repeats"); do
    base=$((20000 + RANDOM % 20000))
    "$build/tools/dollweb" --port "$base" --listen "127.0.0.1:$((base + 1))" >"$work/dollweb.log" 2>&1 &
    server=$!
    for i in $(seq 100); do grep -q serving "$work/dollweb.log" && break; sleep 0.1; done
    node "$root/bench/web_clients.mjs" "$root/.deps/node" "$(command -v chromium)" "http://127.0.0.1:$((base + 1))/" \
      "$pages" "$seconds" >"$work/clients.log" 2>&1 &
    clients=$!
    for i in $(seq 600); do grep -q ready "$work/clients.log" && break; sleep 0.1; done
    "$build/tools/dollmotor" --port "$base" --demo >/dev/null 2>&1 &
    demo=$!
    sleep 2  # the stream settles
    before=$(cpu "$server")
    curl -s "http://127.0.0.1:$((base + 1))/stats.json" >/dev/null
    start=$(date +%s.%N)
    sleep $((seconds - 4))
    after=$(cpu "$server")
    end=$(date +%s.%N)
    stats=$(curl -s "http://127.0.0.1:$((base + 1))/stats.json")
    for i in $(seq 600); do grep -q rates "$work/clients.log" && break; sleep 0.1; done
    kill "$demo" "$clients" "$server" 2>/dev/null || true
    wait "$demo" "$clients" "$server" 2>/dev/null || true
    read -r received drawn shown < <(sed -n 's/^rates //p' "$work/clients.log")
    read -r p50 p99 samples sent50 sent99 < <(echo "$stats" | node -e '
      const s = JSON.parse(require("fs").readFileSync(0, "utf8"));
      const f = (x) => x.toFixed(1);
      console.log(f(s.latency.p50), f(s.latency.p99), s.latency.samples, f(s.sentLatency.p50), f(s.sentLatency.p99));')
    share=$(awk -v a="$before" -v b="$after" -v s="$start" -v e="$end" -v t="$ticks" 'BEGIN {printf "%.1f", 100 * (b - a) / t / (e - s)}')
    echo "$p50 $p99 $share $samples ${received:-0} ${drawn:-0} ${shown:-0} $sent50 $sent99" >>"$work/rows"
  done
  columns=()
  for k in 8 9 1 2 3 4 5 6 7; do columns+=("$(cut -d' ' -f$k "$work/rows" | median)"); done
  printf "| %s |" "$pages"; printf " %s |" "${columns[@]}"; printf "\n"
done
