#!/usr/bin/env bash
# build.sh <release|asan|tsan>: configures and builds one flavour under build/<flavour>.
#   release  g++, optimised: every test and the benchmarks
#   asan     clang with AddressSanitizer and UndefinedBehaviorSanitizer: every test and the fuzz targets
#   tsan     g++ with ThreadSanitizer: only the threaded tests (ctest label `threaded`)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-release}
debug=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DQV_BUILD_BENCH=OFF)
target=()
case "$flavour" in
  release) compiler=(g++ gcc); args=(-DCMAKE_BUILD_TYPE=Release -DQV_SANITIZE=OFF) ;;
  asan)    compiler=(clang++ clang); args=("${debug[@]}" -DQV_SANITIZE=ON -DQV_BUILD_FUZZ=ON) ;;
  tsan)    compiler=(g++ gcc); args=("${debug[@]}" -DQV_TSAN=ON); target=(--target qv_threaded_tests) ;;
  *) echo "build.sh: unknown flavour $flavour" >&2; exit 2 ;;
esac
dir="$root/build/$flavour"
# A folder configured for another compiler is configured afresh.
if [ -f "$dir/CMakeCache.txt" ] && ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=.*/${compiler[0]}\$" "$dir/CMakeCache.txt"; then
  rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
fi
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="${compiler[0]}" -DCMAKE_C_COMPILER="${compiler[1]}" \
  "${args[@]}" >/dev/null
cmake --build "$dir" -j "${QV_JOBS:-$(nproc)}" "${target[@]}"
