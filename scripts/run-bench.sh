#!/usr/bin/env bash
# Runs every benchmark once; the frame benchmark gets an X server of its own
# with Mesa's software renderer when there is no display.
set -euo pipefail
build=${1:-build}
for b in "$build"/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  if [ "$(basename "$b")" = frame_bench ] && [ -z "${DISPLAY:-}" ]; then
    exec 3< <(Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null)
    xvfb=$!
    read -r -t 20 number <&3
    DISPLAY=":$number" LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=${LP_NUM_THREADS:-8} "$b" || true
    kill "$xvfb" 2>/dev/null || true
    exec 3<&-
  else
    "$b"
  fi
done
