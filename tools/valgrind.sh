#!/usr/bin/env bash
# Memcheck run of Tavilor's native code:
#   tools/valgrind.sh            the focused workload tools/memcheck-workload.R (about 2 min)
#   tools/valgrind.sh --suite    the whole test suite (child R processes are not checked)
# Installs the package (with -g) into its own library and runs R -d valgrind. Fails on any
# invalid read or write, use of uninitialised values, or a definitely lost block whose stack
# passes through the package's library.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
library="$work/library"
mkdir -p "$library"
printf 'CFLAGS = -g -O1\nCXXFLAGS = -g -O1\nCXX11FLAGS = -g -O1\nCXX14FLAGS = -g -O1\nCXX17FLAGS = -g -O1\n' \
  >"$work/Makevars"
mkdir "$work/src-copy"
(cd "$repo" && git ls-files -z | xargs -0 cp --parents -t "$work/src-copy")
TAVILOR_KEEP_DEBUG=1 R_MAKEVARS_USER="$work/Makevars" R CMD INSTALL -l "$library" "$work/src-copy" \
  >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
log="${VALGRIND_LOG:-$work/valgrind.log}"
valgrind="valgrind --error-exitcode=42 --leak-check=full --track-origins=yes --log-file=$log"
status=0
if [[ ${1:-} == --suite ]]; then
  (cd "$repo/tests" && R_LIBS="$library" R -d "$valgrind" --vanilla -f testthat.R \
     >"$work/run.log" 2>&1) || status=$?
else
  R_LIBS="$library" R -d "$valgrind" --vanilla -f "$repo/tools/memcheck-workload.R" \
    >"$work/run.log" 2>&1 || status=$?
fi
tail -n 5 "$work/run.log"
grep -E 'ERROR SUMMARY|definitely lost|indirectly lost' "$log" || true
# A definite leak counts when one of its frames lies in the package's library.
packageLeaks=$(awk '/definitely lost in loss record/ {record = 1; hit = 0; next}
  record && /Tavilor\.so/ {hit = 1}
  record && /^==[0-9]+== $/ {if (hit) n++; record = 0}
  END {print n + 0}' "$log")
invalid=$(grep -cE 'Invalid (read|write)|uninitialised|Mismatched free|Invalid free' "$log" || true)
echo "invalid accesses: $invalid; definite leaks through Tavilor.so: $packageLeaks; R exit status: $status"
if ((invalid > 0 || packageLeaks > 0 || status != 0)); then
  grep -B2 -A25 -E 'Invalid (read|write)|uninitialised|definitely lost in loss record' "$log" | head -n 200
  exit 1
fi
