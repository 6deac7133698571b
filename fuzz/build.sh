#!/usr/bin/env bash
# Builds the libFuzzer harnesses (no R needed) into fuzz/build/:
#   fuzz/build.sh
# Needs clang-14 and libclang-rt-14-dev (apt-get install clang-14 libclang-rt-14-dev).
set -euo pipefail
fuzz=$(cd "$(dirname "$0")" && pwd)
src="$fuzz/../src"
out="$fuzz/build"
mkdir -p "$out"
flags=(-g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -std=c++17)
# The stub folder comes first so that the reader's R header is the stand-in.
clang++-14 "${flags[@]}" -I"$fuzz/stubs" -I"$src" \
  "$src/input/pedreader.cpp" "$fuzz/ped_harness.cpp" -o "$out/fuzz_ped"
for harness in "$fuzz"/*_harness.cpp; do
  name=$(basename "$harness" _harness.cpp)
  [[ $name == ped ]] && continue
  clang++-14 "${flags[@]}" -I"$fuzz/stubs" -I"$src" $(cat "$fuzz/$name.sources" | sed "s|^|$src/|") \
    "$harness" -o "$out/fuzz_$name"
done
echo "built: $(cd "$out" && ls fuzz_*)"
