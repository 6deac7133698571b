#!/usr/bin/env bash
# ThreadSanitizer run of the threaded scan, built without R (tools/tsan/stubs
# stand in for R's headers): scan-driver.cpp on 8 threads and on 1, with
# clang's ThreadSanitizer (gcc's crashes in the resolvers of functions
# compiled for several instruction sets, which run before it starts), with
# the console on standard output (stdioConsole.cpp). Fails
# on any report, on a failed check of the driver, and when the LD report of
# 8 threads differs from that of 1.
#   tools/tsan/run.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src="$here/../../src"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# the engine, the R-free part of the scans and the thread runner, as the
# package builds them (src/sources.mk)
read -r -a sources <<<"$("$here/../sourceList.sh" ENGINE_SOURCES SCAN_CORE_SOURCES \
  PARALLEL_SOURCES | tr '\n' ' ')"
clang++-14 -std=c++17 -g -O1 -fsanitize=thread -pthread -I"$here/stubs" -I"$src" \
  "${sources[@]/#/$src/}" "$here/stdioConsole.cpp" "$here/scan-driver.cpp" -o "$work/scan-driver"
status=0
for threads in 8 1; do
  TSAN_OPTIONS="log_path=$work/tsan-$threads exitcode=66" \
    "$work/scan-driver" "$threads" >"$work/report-$threads.txt" || status=$?
done
reports=$(cat "$work"/tsan-* 2>/dev/null | grep -c 'WARNING: ThreadSanitizer' || true)
cat "$work"/tsan-* 2>/dev/null || true
if ! cmp -s "$work/report-8.txt" "$work/report-1.txt"; then
  echo "the LD report of 8 threads differs from that of 1"
  status=1
fi
echo "ThreadSanitizer reports: $reports; report lines: $(wc -l <"$work/report-8.txt")"
((reports == 0 && status == 0))
