#!/bin/sh
# Builds bench/fit-bench.cpp with the package's fast fit (src/ldengine, no R)
# and R's own compiler and flags: bench/fit-bench.sh OUTPUT_BINARY
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-/tmp/fit-bench}
CXX=$(R CMD config CXX17)
FLAGS="$(R CMD config CXX17FLAGS) $(R CMD config CXX17STD) -pthread"
e=$here/src/ldengine
$CXX $FLAGS -I"$here/src" -o "$out" "$here/bench/fit-bench.cpp" \
    "$e/markerPanel.cpp" "$e/pairFit.cpp" "$e/chisq.cpp" "$e/twoAlleleKernel.cpp" \
    "$e/kernelPortable.cpp" "$e/kernelPopcount.cpp" "$e/kernelAvx2.cpp" "$e/kernelAvx512.cpp" \
    "$e/exactFit.cpp" "$e/dPrimeBounds.cpp"
