#!/usr/bin/env bash
# Builds a Debug tree with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ (or
# $ZEPH_ASAN_DIR) and runs the test suite there. The build takes the shared build lock, as every
# build on a shared machine does; the tests run after it is released. Extra arguments go to ctest
# (for example -R EditBoxTest or -L masterdata).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEPH_ASAN_DIR:-$root/build-asan}
lock=${ZEPH_BUILD_LOCK:-/tmp/zeph-build.lock}
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
command -v ccache >/dev/null && gen+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
(
  flock 9
  if [ ! -f "$build/CMakeCache.txt" ]; then
    # The benchmarks are never part of the test run, so they are left out here.
    cmake -S "$root" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=Debug -DZEPH_BUILD_BENCH=OFF \
      -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
      -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
  fi
  cmake --build "$build" -j"$(nproc)"
) 9>"$lock"
export QT_QPA_PLATFORM=offscreen
# Qt and the system libraries are not built with the sanitizers; their allocations at exit are
# not ours to chase, so leaks are not checked.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
cd "$build"
# A sanitized Debug build runs several times slower than the normal one.
ctest --output-on-failure -j2 --timeout 900 "$@"
