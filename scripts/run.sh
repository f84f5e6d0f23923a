#!/usr/bin/env bash
# Sets up the machine, builds duskloom and runs it on one of the example shaders.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DDUSKLOOM_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"
exec ./build/duskloom "$@" all examples/plasma.frag
