#!/usr/bin/env bash
# sample.sh <og3write> <folder>: makes the sample Ondril image <folder>/sample.ond with the
# project's test writer, and the world file sample.onw that places it on a map.
set -euo pipefail
og3write=$1
folder=$2
mkdir -p "$folder"
# A 256 x 192 colour test picture: gradients with a few sharp edges, as the writer's input.
python3 - "$folder/sample.pnm" <<'PY'
import sys
w, h = 256, 192
rows = bytearray()
for y in range(h):
    for x in range(w):
        inside = (x - 128) ** 2 + (y - 96) ** 2 < 60 ** 2
        r = x if not inside else 255 - x
        g = y + 32 if (x // 32 + y // 32) % 2 else 220 - y
        b = (x + y) // 2 if not inside else 30
        rows += bytes((r & 255, g & 255, b & 255))
with open(sys.argv[1], "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (w, h))
    f.write(rows)
PY
"$og3write" --levels 3 "$folder/sample.pnm" "$folder/sample.ond"
printf '0.5\n0\n0\n-0.5\n1000.25\n2000.25\n' > "$folder/sample.onw"
