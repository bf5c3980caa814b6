#!/usr/bin/env bash
# The checks no compiler makes: what each folder may include, and the committed code style.
set -euo pipefail
cd "$(dirname "$0")/.."
python3 scripts/check-layers.py
mapfile -t sources < <(git ls-files -co --exclude-standard -- 'src/*.h' 'src/*.cpp' 'tests/*.h' 'tests/*.cpp')
if ! clang-format --dry-run --Werror "${sources[@]}" 2>/tmp/nimbara-format.$$; then
    head -n 40 /tmp/nimbara-format.$$
    rm -f /tmp/nimbara-format.$$
    echo "clang-format: files above differ from .clang-format (fix: clang-format -i <file>)" >&2
    exit 1
fi
rm -f /tmp/nimbara-format.$$
