#!/bin/sh
# Runs a test program on a private Xvfb server of its own, so it never needs nor touches the
# session's display (CI has none): its pointer and clicks stay inside that server.
#   run_on_xvfb.sh <program> [args...]
set -eu
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "run_on_xvfb: xvfb-run is not installed (package xvfb)" >&2
  exit 1
fi
if ! command -v xdotool >/dev/null 2>&1; then
  echo "run_on_xvfb: xdotool is not installed (package xdotool)" >&2
  exit 1
fi
exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$@"
