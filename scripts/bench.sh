#!/usr/bin/env bash
# Builds the release configuration and runs every benchmark in bench/.
# Arguments are passed to each benchmark (for example --benchmark_filter=Pose).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release >&2
for bench in build/release/bench/*_bench; do
  echo "== $(basename "$bench")"
  "$bench" "$@"
done
