#!/usr/bin/env bash
# Builds everything and starts the viewer; arguments go to it (try --help).
# The viewer runs in the folder this script was called from, so relative file
# names and F12 screenshots (quillo-N.png) stay there.
# Move the doll from another terminal with: build/debug/tools/dollmotor --demo
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

(cd "$root" && cmake --preset debug >/dev/null && cmake --build --preset debug >&2)
exec "$root/build/debug/app/quillo" "$@"
