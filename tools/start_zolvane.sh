#!/usr/bin/env bash
# Registers Tarvik, Lumvor and the outside library of a build tree and starts Zolvane from it;
# the program's exit status is this script's.
#   tools/start_zolvane.sh [build-dir]     (default: build/ of this checkout)
# The registry is $ZOLVANE_REGISTRY when set, else the user's (~/.config/zolvane/registry).
set -euo pipefail

build=${1:-$(dirname "$0")/../build}
if ! build=$(cd "$build" 2>/dev/null && pwd); then
  echo "start_zolvane: no build folder ${1:-build}" >&2
  exit 1
fi

regsvr=$build/platform/com/regsvr
program=$build/app/Zolvane
for f in "$regsvr" "$program"; do
  if [ ! -x "$f" ]; then
    echo "start_zolvane: $f is not built" >&2
    exit 1
  fi
done
for m in libTarvik.so libLumvor.so libZolvaneOutside.so; do
  if [ ! -f "$build/lib/$m" ]; then
    echo "start_zolvane: $build/lib/$m is not built" >&2
    exit 1
  fi
  "$regsvr" "$build/lib/$m"
done
exec "$program"
