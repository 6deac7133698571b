#!/bin/sh
# Builds bench/fit-bench.cpp with the package's fast fit (src/ldengine, no R)
# and R's own compiler and flags: bench/fit-bench.sh OUTPUT_BINARY
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-/tmp/fit-bench}
CXX=$(R CMD config CXX17)
FLAGS="$(R CMD config CXX17FLAGS) $(R CMD config CXX17STD) -pthread"
# the fast fit as the package builds it (src/sources.mk)
sources=$("$here/tools/sourceList.sh" FIT_SOURCES)
$CXX $FLAGS -I"$here/src" -o "$out" "$here/bench/fit-bench.cpp" \
    $(for source in $sources; do echo "$here/src/$source"; done)
