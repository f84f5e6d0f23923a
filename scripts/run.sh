#!/usr/bin/env bash
# Sets up the machine, builds duskloom and runs it on every output with an example shader.
# In a Wayland session it takes over the background of every output until it is stopped; with no
# session it draws for a few seconds on a private headless compositor and saves a screenshot.
# Extra arguments are passed to duskloom (for example --fps 30 or --layer bottom).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j"$(nproc)"

shader=examples/plasma.frag

have_session() {
  [ -n "${WAYLAND_SOCKET:-}" ] && return 0
  [ -n "${WAYLAND_DISPLAY:-}" ] || return 1
  local sock=$WAYLAND_DISPLAY
  [ "${sock#/}" != "$sock" ] || sock="${XDG_RUNTIME_DIR:-/nonexistent}/$sock"
  [ -S "$sock" ]
}

if have_session; then
  exec ./build/duskloom "$@" all "$shader"
fi

echo "run: no Wayland session here; showing duskloom on a headless compositor instead"
exec /usr/bin/python3 scripts/lib/demo.py "$root/build/duskloom" "$root/out/duskloom-demo.png" "$@" -- all "$shader"
