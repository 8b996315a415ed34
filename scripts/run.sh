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

"$root/scripts/sample.sh" "$og3write" "$run"

decode() {
  if ! "$host" "$@"; then
    echo "run: the example host could not decode $*" >&2
    exit 1
  fi
}
decode "$run/sample.ond" "$run/sample-full.pnm"
decode "$run/sample.ond" "$run/sample-half.pnm" 0.5
decode "$run/sample.ond" "$run/sample-detail.pnm" 2 200 150 128 96
# The same image streamed: served item by item by one decoder object, read by a Quiblet decoder.
decode --quiblet "$run/sample.ond" "$run/sample-quiblet.pnm"
if ! cmp -s "$run/sample-full.pnm" "$run/sample-quiblet.pnm"; then
  echo "run: the streamed image differs from the decoded file" >&2
  exit 1
fi
echo "run: the image read through its Quiblet items equals the file's"
# The decoded pixels handed to the export library: a TIFF with its world file, and a JPEG.
if [ -f "$build/export/qv_lib_ks_exporter.so" ]; then
  decode "$run/sample.ond" "$run/sample.tif"
  decode "$run/sample.ond" "$run/sample-half.jpg" 0.5
  echo "run: world file sample.tfw:"
  sed 's/^/  /' "$run/sample.tfw"
fi
echo "run: decoded and exported images are in $run"
