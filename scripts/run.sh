#!/usr/bin/env bash
# The main job: set up, build, then decode a sample Ondril image with the example host and
# export it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release
echo "run: the libraries are built; the example host arrives with the decoder library."
