#!/usr/bin/env bash
# Sets up, builds the optimised, the sanitizer and the thread-sanitizer flavours, and runs the
# tests of each: every test in the first two (in the sanitizer build also each fuzz target over
# its seeds and briefly beyond), the threaded ones in the third; then checks the optimised
# build's install as a host developer uses it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}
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
