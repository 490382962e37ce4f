#!/usr/bin/env bash
# Sets up what building the game needs, builds it if needed, then runs it; with no arguments it
# plays locally (/L). The players of local play live outside the build tree, in
# $XDG_DATA_HOME/gorbly (else ~/.local/share/gorbly), so a clean build never deletes them.
# GORBLY_TESTS=OFF leaves the tests out of the build; without GTest they are left out anyway.
set -euo pipefail
cd "$(dirname "$0")"
options=()
[ -n "${GORBLY_TESTS:-}" ] && options+=("-DGORBLY_TESTS=${GORBLY_TESTS}")
SETUP_FOR=play BUILD_TARGET=gorbly tools/setup.sh build "${options[@]}"

data="${XDG_DATA_HOME:-$HOME/.local/share}/gorbly"
if [ ! -d "$data" ]; then
  mkdir -p "$data"
  echo "gorbly: local play keeps its players in $data" >&2
  if [ -e build/GORBLYS.DAT ]; then
    echo "gorbly: an older build kept players in $PWD/build: move its GORBLY*.DAT there to keep them" >&2
  fi
fi
if [ $# -eq 0 ]; then set -- /L; fi
# First, so that a /DATA= of the caller's own, applied later, wins.
exec build/gorbly "/DATA=$data" "$@"
