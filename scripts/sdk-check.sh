#!/usr/bin/env bash
# sdk-check.sh [build]: installs a built tree (by default build/release) into a temporary prefix
# and uses it as a host developer would. Every public header must compile alone against the
# installed headers (so none includes one the install does not ship); the example host builds
# out of tree with find_package; the installed qvregsvr registers the installed libraries in a
# private registry, and the host decodes and exports a sample through them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/qv-sdk.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$(realpath "$work")/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() {
  echo "sdk-check: $*" >&2
  exit 1
}

cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
cxx=$(cached CMAKE_CXX_COMPILER)
lib="$prefix/$(cached CMAKE_INSTALL_LIBDIR)"
bin="$prefix/$(cached CMAKE_INSTALL_BINDIR)"
include="$prefix/$(cached CMAKE_INSTALL_INCLUDEDIR)/kestrin"
while IFS= read -r header; do
  relative=${header#"$include/"}
  printf '#include "%s"\n' "$relative" | "$cxx" -std=c++20 -fsyntax-only -x c++ -I"$include" - ||
    fail "the public header $relative does not compile alone against the installed headers"
done < <(find "$include" -name '*.h' | sort)

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER="$(command -v ccache)")
fi
cmake -S "$root/examples" -B "$work/examples" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$prefix" "${launcher[@]}" >/dev/null
cmake --build "$work/examples" >/dev/null
host="$work/examples/OndrilToPnm"

export QV_REGISTRY_FILE="$work/registry.reg"
for library in qv_lib_dt_ondril qv_lib_ks_exporter; do
  "$bin/qvregsvr" "$lib/$library.so" >/dev/null
  grep -qF "$lib/$library.so.3" "$QV_REGISTRY_FILE" || fail "$library is not registered at its installed path"
done

"$root/scripts/sample.sh" "$build/tools/og3write" "$work"
"$host" "$work/sample.ond" "$work/sample.pnm" >/dev/null
[ "$(head -c 15 "$work/sample.pnm")" = $'P6\n256 192\n255' ] || fail "the decoded sample is not 256 x 192 RGB"
"$host" "$work/sample.ond" "$work/sample.tif" 0.5 >/dev/null
"$host" "$work/sample.ond" "$work/sample.jpg" >/dev/null
for output in sample.tif sample.tfw sample.jpg; do
  [ -s "$work/$output" ] || fail "the host did not export $output"
done

for library in qv_lib_dt_ondril qv_lib_ks_exporter; do
  "$bin/qvregsvr" "$lib/$library.so" -u >/dev/null
done
! grep -qF "$lib/" "$QV_REGISTRY_FILE" || fail "unregistering left the installed libraries in the registry"
echo "sdk-check: the installed SDK builds, registers, decodes and exports"
