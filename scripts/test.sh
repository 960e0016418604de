#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite headless.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEPH_BUILD_DIR:-$root/build}
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
# The packages are installed above: a spooler that cannot start is a failure here, not a skip.
export ZEPH_REQUIRE_SPOOLER=1
# The same for the private database server the server backend's tests run on.
export ZEPH_REQUIRE_PGSERVER=1
cd "$build"
ctest --output-on-failure -j"$(nproc)" "$@"
