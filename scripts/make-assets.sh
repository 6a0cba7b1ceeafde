#!/usr/bin/env bash
# Builds the doll generator and writes the doll's assets into assets/.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset debug >/dev/null
cmake --build --preset debug --target dollgen >&2
build/debug/tools/dollgen assets
