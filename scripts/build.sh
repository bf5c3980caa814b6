#!/usr/bin/env bash
# Configures and builds into build/ with every core: the given targets, or everything.
# With --sanitize first: into build-sanitize/, everything built with AddressSanitizer and
# UndefinedBehaviorSanitizer (see NIMBARA_SANITIZE in CMakeLists.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
options=(-DCMAKE_BUILD_TYPE="${NIMBARA_BUILD_TYPE:-RelWithDebInfo}")
if [ "${1:-}" = "--sanitize" ]; then
    shift
    dir=build-sanitize
    options=(-DCMAKE_BUILD_TYPE=Debug -DNIMBARA_SANITIZE=ON)
fi
cmake -S . -B "$dir" -G Ninja "${options[@]}" >/dev/null
if [ $# -gt 0 ]; then
    cmake --build "$dir" --parallel "$(nproc)" --target "$@"
else
    cmake --build "$dir" --parallel "$(nproc)"
fi
