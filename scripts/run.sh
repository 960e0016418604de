#!/usr/bin/env bash
# Sets up, builds and runs zeph. On first run the program folder gets MainData.mdb with demo data.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEPH_BUILD_DIR:-$root/build}
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" --target zeph zephctl
bin="$build/bin"
if [ ! -f "$bin/MainData.mdb" ]; then
  "$bin/zephctl" create "$bin" --demo
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found; running zeph on a virtual display (xvfb-run)."
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$bin/zeph"
fi
exec "$bin/zeph"
