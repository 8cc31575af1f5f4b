#!/usr/bin/env bash
# Makes the README's pictures: each sample picture converted in each picture
# mode, shown by vzview's preview (256 x 192, in the colours the VZ shows) and
# turned into PNG by ImageMagick. Usage (after building): docs/make_pictures.sh
# (BUILD names the build folder, build by default; DOCS the folder the
# pictures go to, docs by default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
docs=${DOCS:-docs}
convert=$(command -v convert-im6.q16 || command -v convert)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# No dates or other metadata in the PNGs: the same build makes the same bytes.
png=(-strip -define png:exclude-chunks=date,time)
modes=("default:" "c1:-c1" "ordered:-dordered" "diffuse:-ddiffuse" "search:-c1 -dsearch" "text:-t" "best:-p")
for sample in sunset still_life; do
  "$convert" "samples/$sample.bmp" "${png[@]}" "$docs/$sample.png"
  for mode in "${modes[@]}"; do
    name=${mode%%:*}
    # shellcheck disable=SC2086 # the options are words
    "$build/rastik" -l ${mode#*:} "samples/$sample.bmp" "$work/$name.vz" | grep '^best picture' || true
    "$build/vzview" "$work/$name.vz" "$work/$name.bmp"
    "$convert" "$work/$name.bmp" "${png[@]}" "$docs/$sample-$name.png"
  done
done
