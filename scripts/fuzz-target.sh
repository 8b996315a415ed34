#!/usr/bin/env bash
# fuzz-target.sh <program> <folder> <seconds> [processes]: writes the target's seeds into
# <folder>/seeds, then fuzzes from them and from <folder>/corpus (kept between runs) for that
# long; findings go to <folder>/findings. Fails on any finding. $QV_FUZZ_OPTIONS adds libFuzzer
# options (a longer -timeout on a busy machine, say).
set -euo pipefail
program=$1 folder=$2 seconds=$3 processes=${4:-1}
mkdir -p "$folder/seeds" "$folder/corpus" "$folder/findings"
rm -f "$folder/seeds"/*
QV_FUZZ_SEEDS="$folder/seeds" "$program"
options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -print_final_stats=1
         -artifact_prefix="$folder/findings/" ${QV_FUZZ_OPTIONS:-})
if [ "$processes" -gt 1 ]; then
  options+=(-fork="$processes")
fi
exec "$program" "${options[@]}" "$folder/corpus" "$folder/seeds"
