#!/usr/bin/env bash
# Builds everything and starts the viewer; arguments go to it (try --help).
# Move the doll from another terminal with: build/debug/tools/dollmotor --demo
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset debug >/dev/null
cmake --build --preset debug >&2
exec build/debug/app/quillo "$@"
