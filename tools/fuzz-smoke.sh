#!/bin/sh
# Short fuzzing smoke run for CI: builds the "fuzz" preset (clang, libFuzzer,
# ASan, UBSan) and runs each fuzz target for a few seconds from its seed
# corpus.  Any crash, leak, sanitizer report or hang (-timeout) fails.
# Usage: tools/fuzz-smoke.sh [seconds per target, default 20]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "${JOBS:-$(nproc)}" --target fuzz_assemble fuzz_xfd fuzz_state fuzz_lsp >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for target in assemble xfd state lsp; do
  mkdir -p "$work/$target"
  extra=""
  [ "$target" = assemble ] && extra="-dict=$root/fuzz/assemble.dict"
  [ "$target" = state ] && extra="-max_len=8192"
  if "$root/build/fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$work/$target-" $extra "$work/$target" "$root/fuzz/corpus/$target" \
      >"$work/$target.log" 2>&1; then
    echo "fuzz_$target: $(grep -o 'Done [0-9]* runs' "$work/$target.log" | tail -1)"
  else
    echo "fuzz_$target: FAILED"
    tail -40 "$work/$target.log"
    status=1
  fi
done
exit $status
