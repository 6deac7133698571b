#!/usr/bin/env bash
# Builds the libFuzzer harnesses (no R needed) into fuzz/build/:
#   fuzz/build.sh
# Every <name>_harness.cpp becomes fuzz/build/fuzz_<name>, linked with the
# package sources that <name>.sources lists (paths below src/). Needs clang-14
# and libclang-rt-14-dev (apt-get install clang-14 libclang-rt-14-dev).
set -euo pipefail
fuzz=$(cd "$(dirname "$0")" && pwd)
src="$fuzz/../src"
out="$fuzz/build"
mkdir -p "$out"
flags=(-g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -std=c++17)
for harness in "$fuzz"/*_harness.cpp; do
  name=$(basename "$harness" _harness.cpp)
  sources=()
  while read -r source; do
    [[ -n $source ]] && sources+=("$src/$source")
  done <"$fuzz/$name.sources"
  # The stub folder comes first, so that R's header is the stand-in.
  clang++-14 "${flags[@]}" -I"$fuzz/stubs" -I"$src" "${sources[@]}" "$harness" \
    -o "$out/fuzz_$name"
done
echo "built: $(cd "$out" && echo fuzz_*)"
