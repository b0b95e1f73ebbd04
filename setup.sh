#!/usr/bin/env bash
# Installs what is missing, builds, and then starts the program (run) or runs
# the whole test suite (test).
#   ./setup.sh run     build, register the components, start Zolvane
#   ./setup.sh test    build, run every test, then the sanitizer suites
set -euo pipefail

mode=${1:-}
case "$mode" in
  run|test) ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

top=$(cd "$(dirname "$0")" && pwd)
cd "$top"
jobs=$(nproc)

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  ffmpeg xvfb xauth xdotool mpeg2dec dvdauthor vcdimager twolame
  xdg-utils fp-utils-3.2.2 xchm
)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

configure_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

install_missing

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

configure_build build -DZOLVANE_WERROR=$werror

if [ "$mode" = run ]; then
  exec tools/start_zolvane.sh build
fi

# The whole suite on the normal build.
status=0
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 600 2>&1 | tee build/ctest.log || status=1

# The non-GUI suites under AddressSanitizer with UndefinedBehaviorSanitizer,
# and the threaded suites under ThreadSanitizer.
configure_build build-asan -DZOLVANE_WERROR=$werror -DZOLVANE_SANITIZE=address \
  -DZOLVANE_BUILD_GUI=OFF -DZOLVANE_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 900 \
  -L 'kernels|unit|taskmodel|picture|fft|picutil|encoder_end|qtreader' || status=1

if ctest --test-dir build -N -L threads 2>/dev/null | grep -q 'Total Tests: [1-9]'; then
  configure_build build-tsan -DZOLVANE_WERROR=$werror -DZOLVANE_SANITIZE=thread \
    -DZOLVANE_BUILD_GUI=OFF -DZOLVANE_BUILD_BENCH=OFF
  TSAN_OPTIONS=halt_on_error=1 \
    ctest --test-dir build-tsan -j "$jobs" --output-on-failure --timeout 900 -L threads || status=1
fi

# The closing summary of the whole suite, once more, as the last line.
grep -E 'tests passed|tests failed' build/ctest.log | tail -1 || true
exit $status
