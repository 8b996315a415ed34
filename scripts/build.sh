#!/usr/bin/env bash
# build.sh <release|asan|tsan>: configures and builds one flavour under build/<flavour>.
#   tsan: ThreadSanitizer, only the threaded tests (ctest label `threaded`)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-release}
target=()
case "$flavour" in
  release) args=(-DCMAKE_BUILD_TYPE=Release -DQV_SANITIZE=OFF) ;;
  asan)    args=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF) ;;
  tsan)    args=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DQV_TSAN=ON -DQV_BUILD_BENCH=OFF)
           target=(--target qv_threaded_tests) ;;
  *) echo "build.sh: unknown flavour $flavour" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$root/build/$flavour" -G Ninja "${args[@]}" >/dev/null
cmake --build "$root/build/$flavour" -j "${QV_JOBS:-$(nproc)}" "${target[@]}"
