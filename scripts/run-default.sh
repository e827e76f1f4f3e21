#!/usr/bin/env bash
# The main job: builds the native tree if needed, makes the built-in default survey with
# bvx, describes and checks it, writes an inline, a crossline and a time slice of it as
# pictures into out/, and renders a volume probe over a region of it from outside and in
# inside mode.
#
#   scripts/run-default.sh
#   OIVVN_JOBS=4 scripts/run-default.sh            build with 4 jobs (default: all cores)
#   OIVVN_BUILD_DIR=build/mine scripts/run-default.sh   another build tree (default build/native)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh

jobs="${OIVVN_JOBS:-$(nproc 2>/dev/null || echo 2)}"
build="${OIVVN_BUILD_DIR:-build/native}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$jobs" --target bvx >/dev/null

bvx="$build/bin/bvx"
mkdir -p out
"$bvx" synth out/default.bvx
"$bvx" info out/default.bvx
"$bvx" check out/default.bvx
"$bvx" slice out/default.bvx --inline 1350 -o out/inline-1350.png
"$bvx" slice out/default.bvx --crossline 3650 -o out/crossline-3650.png
"$bvx" slice out/default.bvx --time 1000 -o out/time-1000ms.png
# The probe's box starts below the water column, so its top face is a time slice with
# the anticline in it.
roi=1220,1440,3420,3800,600,1500
"$bvx" render out/default.bvx --roi "$roi" -o out/probe.png
"$bvx" render out/default.bvx --roi "$roi" --inside -o out/probe-inside.png

echo
echo "pictures of the default survey (out/default.bvx):"
for p in out/inline-1350.png out/crossline-3650.png out/time-1000ms.png out/probe.png \
  out/probe-inside.png; do
  echo "  $root/$p"
done
