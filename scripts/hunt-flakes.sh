#!/usr/bin/env bash
# Hunts tests that fail only now and then: builds, then runs the whole suite N times (default 5)
# side by side at -j$(nproc) while one busy loop per core loads the machine, and prints every test
# that failed in any round with its output. Each round's ctest log, its list of failed tests and
# its results with every test's output (JUnit) land in build/flakes/<time>/.
#   scripts/hunt-flakes.sh [--sanitize] [--no-load] [--no-build] [N] [extra ctest arguments]
# (--no-build: the build there is current; extra arguments such as -R test_x narrow the suite).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
build=()
load=1
make=1
while [ $# -gt 0 ]; do
    case "$1" in
    --sanitize) dir=build-sanitize build=(--sanitize) ;;
    --no-load) load=0 ;;
    --no-build) make=0 ;;
    *) break ;;
    esac
    shift
done
rounds=5
if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
    rounds=$1
    shift
fi

if [ "$make" = 1 ]; then
    bash scripts/build.sh "${build[@]}"
fi

out="$PWD/$dir/flakes/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$out"
busy=()
suite=
stop_load() {
    # A suite under way ends with the hunt, tests and all (its own process group).
    if [ -n "$suite" ]; then
        kill -- "-$suite" 2>/dev/null || true
        suite=
    fi
    if [ ${#busy[@]} -gt 0 ]; then
        kill "${busy[@]}" 2>/dev/null || true
        wait "${busy[@]}" 2>/dev/null || true
        busy=()
    fi
}
# Always stopped, also when the hunt is interrupted or fails.
trap stop_load EXIT
trap 'exit 130' INT TERM
if [ "$load" = 1 ]; then
    for _ in $(seq "$(nproc)"); do
        # Ends by itself should this script be killed outright.
        bash -c 'while kill -0 "$PPID" 2>/dev/null; do for _ in {1..100000}; do :; done; done' &
        busy+=($!)
    done
    echo "Loading the machine with ${#busy[@]} busy loops."
fi

summary="$out/summary.txt"
: >"$summary"
for round in $(seq "$rounds"); do
    echo "=== round $round of $rounds ($(date +%H:%M:%S)) ==="
    start=$SECONDS
    # In the background, so that an interrupt is acted on at once, not after the round.
    setsid ctest --test-dir "$dir" -j "$(nproc)" -LE bench --output-on-failure \
        --output-junit "$out/round-$round.xml" "$@" >"$out/round-$round.log" 2>&1 &
    suite=$!
    wait "$suite" || true
    suite=
    grep -E '^[0-9]+% tests passed|Total Test time' "$out/round-$round.log" || true
    # ctest ends its log with "The following tests FAILED:" and one "  12 - name (Failed)" each.
    sed -n '/^The following tests FAILED:/,$s/^[[:space:]]*[0-9]\+ - \(.*\)$/\1/p' \
        "$out/round-$round.log" >"$out/round-$round.failed"
    while read -r line; do
        echo "round $round: $line" | tee -a "$summary"
    done <"$out/round-$round.failed"
    echo "round $round took $((SECONDS - start)) s"
done
stop_load

echo
if [ ! -s "$summary" ]; then
    echo "No test failed in $rounds rounds. Logs: $out"
    exit 0
fi
# Every failure with its output, as ctest recorded it.
python3 - "$out" "$rounds" <<'PY'
import sys
import xml.etree.ElementTree as ET
out, rounds = sys.argv[1], int(sys.argv[2])
for round_ in range(1, rounds + 1):
    try:
        tree = ET.parse(f"{out}/round-{round_}.xml")
    except (OSError, ET.ParseError) as error:
        print(f"===== round {round_}: no results ({error}); see round-{round_}.log =====")
        continue
    for case in tree.iter("testcase"):
        if case.get("status") not in ("fail", "error") and case.find("failure") is None:
            continue
        print(f"===== round {round_}: {case.get('name')} ({case.get('time')} s) =====")
        output = case.find("system-out")
        print(output.text if output is not None and output.text else "(no output)")
PY
echo
echo "Failed tests, per round:"
cat "$summary"
echo "Logs: $out"
exit 1
