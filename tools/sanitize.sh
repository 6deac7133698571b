#!/usr/bin/env bash
# AddressSanitizer + UndefinedBehaviorSanitizer run of the whole test suite.
#
#   tools/sanitize.sh [library]     (default library: /tmp/lib-tavilor-asan)
#
# Builds the package with -fsanitize=address,undefined into its own library,
# first shows that this set-up catches a deliberate heap overflow (a separate
# canary library, never part of the package), then runs tests/testthat.R with
# the sanitizer runtime preloaded (R itself is not built with it). Every
# report, also from the child R processes that the tests start, is written to
# a log file; the run fails on any report or test failure.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
library=${1:-/tmp/lib-tavilor-asan}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$library" "$work/reports"

# Every flag variable spelt out: with CXX_STD set, R defines CXXFLAGS through
# CXX14FLAGS, so defining one through the other would recurse.
cat >"$work/Makevars" <<'MAKEVARS'
SANITIZE = -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined
CFLAGS = $(SANITIZE)
CXXFLAGS = $(SANITIZE)
CXX11FLAGS = $(SANITIZE)
CXX14FLAGS = $(SANITIZE)
CXX17FLAGS = $(SANITIZE)
LDFLAGS = -fsanitize=address,undefined
MAKEVARS
export R_MAKEVARS_USER="$work/Makevars"
asanLib=$(gcc -print-file-name=libasan.so)
ubsanLib=$(gcc -print-file-name=libubsan.so)
# Leak detection is off: R's front end is a shell script whose helpers leak.
# Reports of every process go to files named after the process id.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:log_path=$work/reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:log_path=$work/reports/ubsan"

echo "== sanitizer build of Tavilor into $library"
# A copy of the tree keeps the object files of this build out of the checkout.
mkdir "$work/src-copy"
(cd "$repo" && git ls-files -z | xargs -0 cp --parents -t "$work/src-copy")
TAVILOR_KEEP_DEBUG=1 LD_PRELOAD="$asanLib:$ubsanLib" R CMD INSTALL --preclean -l "$library" "$work/src-copy" \
  >"$work/install.log" 2>&1 || { cat "$work/install.log"; echo "sanitizer build failed"; exit 1; }
nm -D "$library/Tavilor/libs/Tavilor.so" | grep __asan_init >/dev/null ||
  { echo "the installed library carries no sanitizer instrumentation"; exit 1; }

echo "== canary: a deliberate heap overflow must be reported"
cp "$repo/tools/asan-canary.c" "$work/canary.c"
(cd "$work" && R CMD SHLIB -o canary.so canary.c >canary-build.log 2>&1) ||
  { cat "$work/canary-build.log"; exit 1; }
mkdir "$work/canary-reports"
ASAN_OPTIONS="detect_leaks=0:log_path=$work/canary-reports/asan" LD_PRELOAD="$asanLib:$ubsanLib" \
  Rscript --vanilla -e "dyn.load('$work/canary.so'); invisible(.C('canaryOverflow', 4L))" \
  >/dev/null 2>&1 || true
if ! grep -h -m1 -A3 'ERROR: AddressSanitizer: heap-buffer-overflow' "$work"/canary-reports/asan.* ; then
  echo "the canary overflow went unreported: this set-up would not catch a fault"; exit 1
fi

echo "== test suite under the sanitizers"
testStatus=0
(cd "$repo/tests" && LD_PRELOAD="$asanLib:$ubsanLib" R_LIBS="$library" \
   R --vanilla -f testthat.R >"$work/tests.log" 2>&1) || testStatus=$?
sed 's/\x1b\[[0-9;]*m//g' "$work/tests.log" | grep -E '\[ FAIL [0-9]+' | tail -n 1 || true

# A test that caps the address space (ulimit -v) starts a child in which the
# sanitizer cannot even map its shadow memory; that child never runs package
# code, and its test skips. Every other file is a report.
reports=0
unstarted=0
for report in "$work"/reports/*; do
  [[ -e $report ]] || continue
  if grep -q 'ERROR: Failed to mmap' "$report" &&
     ! grep -Eq 'AddressSanitizer:|runtime error' "$report"; then
    unstarted=$((unstarted + 1))
  else
    reports=$((reports + 1))
    cat "$report"
  fi
done
echo "processes in which the sanitizer could not start (address-space cap): $unstarted"
echo "sanitizer reports: $reports; test run exit status: $testStatus"
if ((testStatus != 0)); then tail -n 40 "$work/tests.log"; fi
((reports == 0 && testStatus == 0))
