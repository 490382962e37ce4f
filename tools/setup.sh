#!/usr/bin/env bash
# Installs what the project needs on a Debian machine (only what is missing), then configures
# and builds (JOBS=n: at most n compilers at once). Usage: [SETUP_FOR=play|package|test] [BUILD_TARGET=target] tools/setup.sh <build-dir> [cmake options...]
#   tools/setup.sh --packages-only      installs what is missing and stops (./test.sh does this once
#                                       before its builds start side by side)
#   SETUP_FOR=play     what building and playing the game needs: the compiler, CMake, the terminfo library
#   SETUP_FOR=package  that, and what making the Debian package needs
#   SETUP_FOR=test     (the default) all of that, and the test tools: GTest, Python with pyte, clang, ...
set -euo pipefail
cd "$(dirname "$0")/.."

build_packages=(build-essential cmake pkg-config libncurses-dev)
package_packages=(dpkg-dev)
test_packages=(libgtest-dev libgmock-dev python3 python3-pyte faketime socat telnet tmux clang strace time man-db ninja-build)
case "${SETUP_FOR:-test}" in
  play) packages=("${build_packages[@]}") ;;
  package) packages=("${build_packages[@]}" "${package_packages[@]}") ;;
  test) packages=("${build_packages[@]}" "${package_packages[@]}" "${test_packages[@]}") ;;
  *) echo "gorbly: SETUP_FOR=${SETUP_FOR} is not play, package or test" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}" >&2
  $sudo apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >&2
fi

[ "${1:-}" = "--packages-only" ] && exit 0

build_dir=${1:-build}
shift || true
# A new build folder uses Ninja where it is installed: it starts a target's compiles before the
# libraries it links are done, which keeps the cores busy to the end. A folder made earlier keeps
# the generator it was made with (CMake refuses another).
generator=()
if [ ! -f "$build_dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then generator=(-G Ninja); fi
cmake -S . -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >&2
cmake --build "$build_dir" -j"${JOBS:-$(nproc)}" ${BUILD_TARGET:+--target "$BUILD_TARGET"} >&2
