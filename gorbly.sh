#!/usr/bin/env bash
# Sets up and builds the game if needed, then runs it; with no arguments it plays locally (/L).
set -euo pipefail
cd "$(dirname "$0")"
BUILD_TARGET=gorbly tools/setup.sh build
if [ $# -eq 0 ]; then set -- /L; fi
exec build/gorbly "$@"
