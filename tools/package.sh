#!/usr/bin/env bash
# Makes the Debian package: the program for /usr/games with /var/games/gorbly as its data folder.
# Usage: tools/package.sh [build-dir]; prints the path of the .deb made.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-package}
SETUP_FOR=package BUILD_TARGET=gorbly tools/setup.sh "$dir" -DGORBLY_TESTS=OFF \
  -DGORBLY_DATA_DIR=/var/games/gorbly -DCMAKE_INSTALL_PREFIX=/usr
rm -f "$dir"/gorbly_*.deb
(cd "$dir" && cpack -G DEB >&2)
ls "$(cd "$dir" && pwd)"/gorbly_*.deb
