#!/usr/bin/env bash
# The checks no compiler makes: what each folder may include, and the committed code style.
set -euo pipefail
cd "$(dirname "$0")/.."
python3 scripts/check-layers.py
python3 scripts/check-coroutines.py
# A signal awaited through the coroutine library's own wait resumes a freed coroutine when the
# signal fires twice in one turn of the loop: signals are awaited with nextSignal().
if git grep -nE 'qCoro\([^()]*(\([^()]*\))?[^()]*, *&[A-Za-z_:]+::' -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h'; then
    echo "signal waits: use nextSignal() (core/base/next_signal.h), not qCoro(object, &Class::signal)" >&2
    exit 1
fi
mapfile -t sources < <(git ls-files -co --exclude-standard -- 'src/*.h' 'src/*.cpp' 'tests/*.h' 'tests/*.cpp')
if ! clang-format --dry-run --Werror "${sources[@]}" 2>/tmp/nimbara-format.$$; then
    head -n 40 /tmp/nimbara-format.$$
    rm -f /tmp/nimbara-format.$$
    echo "clang-format: files above differ from .clang-format (fix: clang-format -i <file>)" >&2
    exit 1
fi
rm -f /tmp/nimbara-format.$$
