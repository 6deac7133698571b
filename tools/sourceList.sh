#!/bin/sh
# Prints the sources of the lists of src/sources.mk named (ENGINE_SOURCES,
# SCAN_CORE_SOURCES ...), paths below src/, for the builds without R:
#   tools/sourceList.sh NAME...
set -e
src=$(cd "$(dirname "$0")/../src" && pwd)
for name in "$@"; do
  make -s --no-print-directory -f "$src/sources.mk" --eval "print: ; @echo \$($name)" print
done
