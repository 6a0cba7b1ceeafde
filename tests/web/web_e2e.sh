#!/usr/bin/env bash
# The web view end to end: dollweb and quillo --web (on an Xvfb of the test's
# own), pages in Debian's chromium driven by playwright-core (web_e2e.mjs).
#   web_e2e.sh DOLLWEB QUILLO DOLLMOTOR SMDTOOL WORK SOURCE
set -euo pipefail
dollweb=$1 viewer=$2 dollmotor=$3 smdtool=$4 work=$5 source=$6
rm -rf "$work" && mkdir -p "$work" && cd "$work"
node_folder="$source/.deps/node"
[ -f "$node_folder/node_modules/playwright-core/package.json" ] || { echo "playwright-core is missing: run scripts/install-deps.sh"; exit 1; }
chromium=$(command -v chromium || true)
[ -n "$chromium" ] || { echo "chromium is missing: run scripts/install-deps.sh"; exit 1; }

pids=()
xvfb=""
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

base=$((20000 + RANDOM % 20000))
udp=$base web=$((base + 1)) vudp=$((base + 2)) vweb=$((base + 3)) gudp=$((base + 4)) gweb=$((base + 5))
rudp=$((base + 6)) rweb=$((base + 7))

# Waits until FILE says PATTERN (a server is up).
await() {
  for i in $(seq 150); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  echo "no '$2' in $1"; cat "$1"; exit 1
}

# A figure with nothing to draw (its one mesh has no vertex) is refused at
# start-up, as the viewer and dollrender refuse it.
printf 'version 1\nnodes\n0 "root" -1\nend\nskeleton\ntime 0\n0 0 0 0 0 0 0\nend\ntriangles\nend\n' >hollow.smd
rc=0
timeout 60 "$dollweb" --port "$udp" --listen "127.0.0.1:$web" --model hollow.smd >hollow.log 2>&1 || rc=$?
[ "$rc" -eq 1 ] && grep -q "hollow.smd: nothing to show: it has no mesh with a vertex" hollow.log ||
  { echo "dollweb served a figure with nothing to draw (exit $rc)"; cat hollow.log; exit 1; }

"$dollweb" --port "$udp" --listen "127.0.0.1:$web" >dollweb.log 2>&1 &
pids+=($!)
# Off loopback (127.0.0.2 is this machine too): control needs the token.
"$dollweb" --port "$gudp" --listen "127.0.0.2:$gweb" >guarded.log 2>&1 &
pids+=($!)

exec 3>display.txt
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >xvfb.log 2>&1 &
xvfb=$!
exec 3>&-
for i in $(seq 300); do [ -s display.txt ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 display.txt)"
"$viewer" --no-dialogs --port "$vudp" --web "$vweb" --record viewer.rec >viewer.log 2>&1 &
pids+=($!)

await dollweb.log "serving"
await guarded.log "token="
await viewer.log "serving the web view at"
token=$(sed -n 's/.*token=\([0-9a-f]*\).*/\1/p' guarded.log | head -n 1)

NODE_FOLDER="$node_folder" CHROMIUM="$chromium" WORK="$work" DOLLMOTOR="$dollmotor" SMDTOOL="$smdtool" DOLLWEB="$dollweb" \
DOLL_SMD="$source/assets/kelmar.smd" WEB_PORT=$web UDP_PORT=$udp VIEWER_WEB_PORT=$vweb \
GUARDED_ADDRESS=127.0.0.2 GUARDED_PORT=$gweb GUARDED_TOKEN="$token" RESTART_PORT=$rweb RESTART_UDP=$rudp \
OTHER_MODEL="$source/tests/data/gltf/RiggedFigure/RiggedFigure.gltf" \
  node "$source/tests/web/web_e2e.mjs"

# The slider's message reached the desktop viewer: it applied (and recorded) it.
for i in $(seq 30); do grep -Eq "^[0-9.]+ 12 40$" viewer.rec 2>/dev/null && break; sleep 0.1; done
grep -Eq "^[0-9.]+ 12 40$" viewer.rec || { echo "the viewer did not apply the page's slider"; cat viewer.rec viewer.log; exit 1; }
echo "the page's slider moved the doll in the viewer"
! grep -q "Assertion" dollweb.log viewer.log guarded.log || { echo "an assertion failed"; exit 1; }
echo "web end-to-end: passed"
