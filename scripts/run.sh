#!/usr/bin/env bash
# The main job: set up, build, register the libraries in a registry of the run's own, make a
# sample Ondril image with the project's test writer, and decode it with the example host.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release
build="$root/build/release"
run="$build/run"
mkdir -p "$run"

# A registry of this run's own, so that the user's registry is never touched.
export QV_REGISTRY_FILE="$run/registry.reg"
rm -f "$QV_REGISTRY_FILE"
regsvr="$build/platform/qvregsvr"
for library in "$build/decoder_shell/qv_lib_dt_ondril.so" "$build/export/qv_lib_ks_exporter.so"; do
  if [ -f "$library" ]; then
    "$regsvr" "$library"
  fi
done

og3write="$build/tools/og3write"
host="$build/examples/OndrilToPnm"
if [ ! -x "$og3write" ] || [ ! -x "$host" ]; then
  echo "run: the sample writer or the example host is not built; nothing to decode."
  exit 0
fi

# A 256 x 192 colour test picture: gradients with a few sharp edges, as the writer's input.
python3 - "$run/sample.pnm" <<'PY'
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
"$og3write" --levels 3 "$run/sample.pnm" "$run/sample.ond"
# A world file next to it places the image on a map.
printf '0.5\n0\n0\n-0.5\n1000.25\n2000.25\n' > "$run/sample.onw"

decode() {
  if ! "$host" "$@"; then
    echo "run: the example host could not decode $1" >&2
    exit 1
  fi
}
decode "$run/sample.ond" "$run/sample-full.pnm"
decode "$run/sample.ond" "$run/sample-half.pnm" 0.5
decode "$run/sample.ond" "$run/sample-detail.pnm" 2 200 150 128 96
# The decoded pixels handed to the export library: a TIFF with its world file, and a JPEG.
if [ -f "$build/export/qv_lib_ks_exporter.so" ]; then
  decode "$run/sample.ond" "$run/sample.tif"
  decode "$run/sample.ond" "$run/sample-half.jpg" 0.5
  echo "run: world file sample.tfw:"
  sed 's/^/  /' "$run/sample.tfw"
fi
echo "run: decoded and exported images are in $run"
