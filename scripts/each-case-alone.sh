#!/usr/bin/env bash
# Runs every case of one Qt Test program in a process of its own, as `./test_x caseName` would:
# a case that passes only after another has run fails here. Prints each case's result, then the
# output of every case that failed; exits non-zero when one did.
#   scripts/each-case-alone.sh build/tests/test_x [case ...]
# A program of build-sanitize/ runs through scripts/sanitized-test.sh, as the suite runs it.
set -uo pipefail
if [ $# -lt 1 ] || [ ! -x "$1" ]; then
    echo "usage: $0 path/to/test_program [case ...]" >&2
    exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
shift
launcher=()
case "$program" in
*/build-sanitize/*) launcher=(bash "$here/sanitized-test.sh") ;;
esac
# The environment the suite gives every test.
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-qt.qpa.*=false}"

if [ $# -gt 0 ]; then
    cases=("$@")
else
    mapfile -t cases < <("$program" -functions | sed -n 's/^\([A-Za-z_][A-Za-z0-9_]*\)()$/\1/p')
fi
if [ ${#cases[@]} -eq 0 ]; then
    echo "$(basename "$program"): no cases listed" >&2
    exit 2
fi

outputs="$(mktemp -d)"
trap 'rm -rf "$outputs"' EXIT
failed=()
for name in "${cases[@]}"; do
    start=$SECONDS
    if "${launcher[@]}" "$program" "$name" >"$outputs/$name.log" 2>&1; then
        printf 'PASS  %s (%d s)\n' "$name" $((SECONDS - start))
    else
        printf 'FAIL  %s (%d s)\n' "$name" $((SECONDS - start))
        failed+=("$name")
    fi
done

if [ ${#failed[@]} -eq 0 ]; then
    echo "$(basename "$program"): all ${#cases[@]} cases pass alone"
    exit 0
fi
for name in "${failed[@]}"; do
    echo
    echo "===== $(basename "$program") $name ====="
    cat "$outputs/$name.log"
done
echo
echo "$(basename "$program"): ${#failed[@]} of ${#cases[@]} cases fail alone: ${failed[*]}"
exit 1
