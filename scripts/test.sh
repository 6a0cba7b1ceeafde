#!/usr/bin/env bash
# Builds everything and runs the whole test suite; exits non-zero on any failure.
#   scripts/test.sh            under AddressSanitizer + UBSan (what CI runs)
#   scripts/test.sh --debug    the plain debug build (assertions on)
# QUILLO_WERROR=ON in the environment makes every warning an error (CI does).
set -euo pipefail
cd "$(dirname "$0")/.."

preset=asan
case "${1:-}" in
  "" | --sanitize) ;;
  --debug) preset=debug ;;
  -h|--help) sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "test.sh: unknown option '$1' (try --help)" >&2; exit 2 ;;
esac

cmake --preset "$preset" -DQUILLO_WERROR="${QUILLO_WERROR:-OFF}" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" -j "$(nproc)"
