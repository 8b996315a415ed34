#!/usr/bin/env bash
# Builds the optimised flavour and runs the export benchmark beside libjpeg-turbo's cjpeg, which
# only the benchmark needs (the libraries never use it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v cjpeg >/dev/null 2>&1; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "bench: installing libjpeg-turbo-progs for cjpeg"
  if ! { $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends libjpeg-turbo-progs; }; then
    echo "bench: cjpeg could not be installed; its comparison is skipped"
  fi
fi
"$root/scripts/build.sh" release
"$root/build/release/tools/ExportBench" "$@"
