#!/usr/bin/env bash
# Runs one test of the sanitizer build (ctest calls it with the test's command line). The test and
# every instrumented program it starts (the program under test, its secondary windows) write their
# sanitizer reports into a folder of this run's own, also a program whose standard error a test
# keeps to itself: any report fails the test and is printed with its output.
set -u
reports=$(mktemp -d "${TMPDIR:-/tmp}/nimbara-sanitizer.XXXXXX")
trap 'rm -rf "$reports"' EXIT

# Leaks are not looked for (Qt keeps much until exit). The end-to-end probe is preloaded ahead of
# the sanitizer's runtime, which must not refuse to start for that. Options already set come
# first, so that a run can add its own; the report folder is always this one.
export ASAN_OPTIONS="detect_leaks=0:verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}:log_path=$reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}:log_path=$reports/ubsan"

"$@"
code=$?

# A program the test started may still be on its way out (a report can come last): wait until no
# instrumented process of this run is left.
instrumented_left() {
    local environ pid
    for environ in /proc/[0-9]*/environ; do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        if grep -qsF "log_path=$reports/" "$environ" && grep -qs libasan "/proc/$pid/maps"; then
            return 0
        fi
    done
    return 1
}
deadline=$((SECONDS + 30))
while instrumented_left && [ $SECONDS -lt $deadline ]; do
    sleep 0.2
done

shopt -s nullglob
found=("$reports"/*)
if [ ${#found[@]} -gt 0 ]; then
    for report in "${found[@]}"; do
        echo "==== sanitizer report of process ${report##*.} ($(basename "${report%.*}"))"
        cat "$report"
    done
    echo "FAIL: ${#found[@]} sanitizer report(s) above"
    [ $code -ne 0 ] || code=1
fi
exit $code
