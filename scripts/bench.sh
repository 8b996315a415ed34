#!/usr/bin/env bash
# bench.sh [program] [benchmark options]: builds the optimised flavour and runs one benchmark
# program of tools/bench (ExportBench when none is named). The export benchmark compares with
# libjpeg-turbo's cjpeg, which only it needs (the libraries never use it); the decoding one links
# OpenJPEG's library, which scripts/setup.sh installs with the build's packages.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=ExportBench
if [ $# -gt 0 ] && [[ "$1" != -* ]]; then
  program=$1
  shift
fi
"$root/scripts/setup.sh"
if [ "$program" = ExportBench ] && ! command -v cjpeg >/dev/null 2>&1; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "bench: installing libjpeg-turbo-progs for cjpeg"
  if ! { $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends libjpeg-turbo-progs; }; then
    echo "bench: cjpeg could not be installed; its comparison is skipped"
  fi
fi
"$root/scripts/build.sh" release
"$root/build/release/tools/$program" "$@"
