#!/usr/bin/env bash
# fuzz.sh <seconds> [target...]: a fuzzing campaign. Builds the asan flavour, then runs every
# fuzz target (or those named) at once for that long, sharing the machine's cores between them.
# Corpora grow under build/asan/fuzz/<target>/corpus from run to run; findings land in
# build/asan/fuzz/<target>/findings, and the log of each run in build/asan/fuzz/<target>.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:?usage: fuzz.sh <seconds> [target...]}
shift
"$root/scripts/build.sh" asan
build="$root/build/asan"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in "$root"/tools/fuzz/*.cpp; do
    name=$(basename "$src" .cpp)
    case "$name" in FuzzTarget|FuzzSeeds) ;; *) targets+=("$name") ;; esac
  done
fi
cores=${QV_JOBS:-$(nproc)}
each=$(( cores / ${#targets[@]} ))
[ "$each" -ge 1 ] || each=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp}
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/fuzz/$t"
  "$root/scripts/fuzz-target.sh" "$build/tools/fuzz/$t" "$build/fuzz/$t" "$seconds" "$each" \
    > "$build/fuzz/$t.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then result=clean; else result=FINDING; status=1; fi
  echo "$t: $result; $(grep -E '^stat::number_of_executed_units|cov: ' "$build/fuzz/$t.log" | tail -2 | tr '\n' ' ')"
  echo "  corpus: $(ls "$build/fuzz/$t/corpus" | wc -l) files; log: $build/fuzz/$t.log"
done
exit $status
