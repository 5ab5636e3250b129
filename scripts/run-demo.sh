#!/usr/bin/env bash
# Runs the batch on the bundled example and writes its exports into out/.
set -euo pipefail
build=${1:-build}
mkdir -p out
"$build/tessavo" -I examples/limbs.obj -O examples/limbs.txt \
  -CAGE out/limbs-cage.obj -CUT out/limbs-slides.obj -ORIENT out/limbs-orient.obj
echo "Wrote the exports into out/"
