#!/usr/bin/env bash
# Instructions of one SMD load (callgrind), net of reading the file alone, on
# the doll's model and on every layout smd_layout_files writes:
#   bench/load_instructions.sh [BUILD_FOLDER]      (default build/release)
# Prints a table: file, bytes, ours (compatible), ours exact, per byte.
set -euo pipefail
build="${1:-build/release}"
once="$build/bench/smd_load_once"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bench/smd_layout_files" "$work" >/dev/null
count() {  # KIND FILE [MODEL]: instructions of one run
  valgrind --tool=callgrind --callgrind-out-file="$work/out" "$once" "$@" >/dev/null 2>"$work/log"
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/log"
}
printf '| file | bytes | ours | ours exact | ours/byte | exact/byte |\n|---|---|---|---|---|---|\n'
for file in "${QUILLO_ASSETS:-assets}/kelmar.smd" "$work"/{doll,ten_fields,links,six_decimals,tabs,lf,animation}.smd; do
  extra=()
  [[ "$file" == */animation.smd ]] && extra=("$work/animation_model.smd")
  none=$(count none "$file" "${extra[@]}")
  ours=$(( $(count ours "$file" "${extra[@]}") - none ))
  exact=$(( $(count ours-exact "$file" "${extra[@]}") - none ))
  bytes=$(stat -c %s "$file")
  printf '| %s | %s | %s | %s | %.2f | %.2f |\n' "$(basename "$file")" "$bytes" "$ours" "$exact" \
    "$(awk "BEGIN{print $ours / $bytes}")" "$(awk "BEGIN{print $exact / $bytes}")"
done
