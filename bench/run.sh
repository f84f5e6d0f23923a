#!/usr/bin/env bash
# Builds duskloom (Release) and runs the benchmark on a private headless compositor.
# Prints figures only; see bench/bench.py --help for its options (passed through).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j"$(nproc)"
exec /usr/bin/python3 bench/bench.py --binary "$root/build/duskloom" "$@"
