#!/usr/bin/env bash
# Builds everything and runs the program. Until the viewer exists this is the
# model tool: with no arguments it prints the doll's bone origins in its
# reference pose; any arguments are passed to it (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset debug >/dev/null
cmake --build --preset debug >&2
if [ "$#" -eq 0 ]; then set -- bones; fi
exec build/debug/tools/smdtool "$@"
