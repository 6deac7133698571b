#!/usr/bin/env bash
# Runs each libFuzzer harness for a while, after replaying its committed
# regression inputs (crashes found earlier) and seeds:
#   fuzz/run.sh [seconds] [harness ...]     (defaults: 60 seconds; every harness)
# New corpus entries go to fuzz/build/corpus-<harness>/, which is not
# committed; a crash is written to fuzz/build/crash-<harness>-* and fails the
# run. Builds the harnesses first when they are missing.
set -euo pipefail
fuzz=$(cd "$(dirname "$0")" && pwd)
seconds=${1:-60}
shift || true
harnesses=("$@")
if ((${#harnesses[@]} == 0)); then
  for harness in "$fuzz"/*_harness.cpp; do harnesses+=("$(basename "$harness" _harness.cpp)"); done
fi
for name in "${harnesses[@]}"; do
  [[ -x $fuzz/build/fuzz_$name ]] || "$fuzz/build.sh"
done
status=0
for name in "${harnesses[@]}"; do
  binary="$fuzz/build/fuzz_$name"
  corpus="$fuzz/build/corpus-$name"
  mkdir -p "$corpus"
  echo "== fuzz_$name: replay of seeds and regressions"
  replay=("$fuzz/seeds/$name")
  [[ -d $fuzz/regressions/$name ]] && replay+=("$fuzz/regressions/$name")
  "$binary" -runs=0 "${replay[@]}" >"$fuzz/build/replay-$name.log" 2>&1 ||
    { cat "$fuzz/build/replay-$name.log"; echo "fuzz_$name: a committed input fails"; status=1; continue; }
  echo "== fuzz_$name: ${seconds}s"
  if "$binary" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$fuzz/build/crash-$name-" \
       "$corpus" "$fuzz/seeds/$name" >"$fuzz/build/run-$name.log" 2>&1; then
    grep -E '^#[0-9]+.*DONE|^stat::number_of_executed_units|^stat::peak_rss_mb' \
      "$fuzz/build/run-$name.log" || true
  else
    tail -n 60 "$fuzz/build/run-$name.log"
    echo "fuzz_$name: crash (input saved under $fuzz/build/crash-$name-*)"
    status=1
  fi
done
exit $status
