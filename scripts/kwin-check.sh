#!/usr/bin/env bash
# Runs the program on a private headless KWin (KDE's compositor): a named output and every
# output drawn, pictures checked pixel by pixel, the size drawn under a fractional scale, a clean
# stop on SIGTERM, and pictures taken back to back next to swaybg's. KWin's packages are large, so
# this is not part of scripts/test.sh; it installs what it needs when it is missing.
#
#   scripts/kwin-check.sh [BUILD_DIR] [unittest arguments, e.g. OnKwin or -k fractional]
#
# BUILD_DIR (default build-test) must hold a built duskloom; DUSKLOOM_KWIN_ROUNDS sets how
# many pictures in a row are taken (default 10).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build-test}
shift || true
case "$build" in /*) ;; *) build="$root/$build" ;; esac

packages=(kwin-wayland dbus dbus-bin python3-dbus swaybg python3-pil)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${db:Status-Status}\n' "$p" 2>/dev/null | grep -qx installed || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    "${missing[@]}"
fi

if [ ! -x "$build/duskloom" ]; then
  echo "kwin-check: no program at $build/duskloom (build it first, e.g. with scripts/test.sh)" >&2
  exit 1
fi
exec /usr/bin/python3 "$root/tests/e2e/test_kwin.py" --binary "$build/duskloom" "$@"
