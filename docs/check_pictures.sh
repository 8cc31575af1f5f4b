#!/usr/bin/env bash
# Checks that the pictures in docs/ are, pixel for pixel, what
# docs/make_pictures.sh makes from the build (BUILD, build by default): the
# same files, and no pixel apart. Exits 1 and names the pictures otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
compare=$(command -v compare-im6.q16 || command -v compare)
made=$(mktemp -d)
trap 'rm -rf "$made"' EXIT
DOCS="$made" docs/make_pictures.sh >/dev/null
status=0
for picture in docs/*.png "$made"/*.png; do
  name=$(basename "$picture")
  if [ ! -e "docs/$name" ] || [ ! -e "$made/$name" ]; then
    echo "docs/$name: made by one of docs/ and docs/make_pictures.sh only"
    status=1
  elif [ "$picture" = "docs/$name" ]; then
    differing=$("$compare" -metric AE "docs/$name" "$made/$name" null: 2>&1 || true)
    if [ "$differing" != 0 ]; then
      echo "docs/$name: $differing pixels differ from what docs/make_pictures.sh makes"
      status=1
    fi
  fi
done
exit $status
