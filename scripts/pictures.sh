#!/usr/bin/env bash
# Draws every example under examples/ on a private headless compositor and saves a 480x270
# picture of each to docs/pictures/<example>.png (the README's gallery). Builds the release
# program first when it is missing or out of date. Needs what scripts/setup.sh installs (sway,
# grim, python3 with PIL). Takes about ten seconds per example.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

for tool in sway grim swaymsg /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "pictures: $tool is missing; run scripts/setup.sh" >&2; exit 1; }
done

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j"$(nproc)"

exec /usr/bin/python3 scripts/lib/pictures.py "$root/build/duskloom" "$root/examples" "$root/docs/pictures"
