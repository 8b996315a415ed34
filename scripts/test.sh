#!/usr/bin/env bash
# Sets up, builds the optimised and the sanitizer flavours and runs every test in both, builds
# the thread-sanitizer flavour and runs the threaded tests; then checks the optimised build's
# install as a host developer uses it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
status=0
for flavour in release asan tsan; do
  echo "== $flavour build"
  "$root/scripts/build.sh" "$flavour"
  echo "== $flavour tests"
  labels=()
  [ "$flavour" = tsan ] && labels=(-L threaded)
  (cd "$root/build/$flavour" && ctest --output-on-failure -j "${QV_JOBS:-$(nproc)}" --timeout 600 "${labels[@]}") ||
    status=1
done
echo "== installed SDK"
"$root/scripts/sdk-check.sh" "$root/build/release" || status=1
exit $status
