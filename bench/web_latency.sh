#!/usr/bin/env bash
# The web view under dollmotor --demo: the latency from the server reading a
# datagram to the page's animation frame that shows it (p50, p99, as the
# pages report it) and the server's CPU (per cent of one core), with 1, 4
# and 16 pages open in headless chromium. Each case REPEATS times (default
# 3), SECONDS each (default 15); the table gives the medians.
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

printf "| pages | latency p50 (ms) | latency p99 (ms) | server CPU (%% of a core) | poses shown |\n|---|---|---|---|---|\n"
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
    kill "$demo" "$clients" "$server" 2>/dev/null || true
    wait "$demo" "$clients" "$server" 2>/dev/null || true
    p50=$(echo "$stats" | sed -n 's/.*"p50":\([0-9.e+-]*\).*/\1/p')
    p99=$(echo "$stats" | sed -n 's/.*"p99":\([0-9.e+-]*\).*/\1/p')
    samples=$(echo "$stats" | sed -n 's/.*"samples":\([0-9]*\).*/\1/p')
    share=$(awk -v a="$before" -v b="$after" -v s="$start" -v e="$end" -v t="$ticks" 'BEGIN {printf "%.1f", 100 * (b - a) / t / (e - s)}')
    echo "$p50 $p99 $share $samples" >>"$work/rows"
  done
  printf "| %s | %s | %s | %s | %s |\n" "$pages" "$(cut -d' ' -f1 "$work/rows" | median)" \
    "$(cut -d' ' -f2 "$work/rows" | median)" "$(cut -d' ' -f3 "$work/rows" | median)" "$(cut -d' ' -f4 "$work/rows" | median)"
done
