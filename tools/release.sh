#!/usr/bin/env bash
# Makes the release tarball: the program (C++ run-time linked in), its manual and the documents,
# and says which glibc the program needs. Usage: tools/release.sh [build-dir]; prints the tarball's path.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-release}
SETUP_FOR=play BUILD_TARGET=gorbly tools/setup.sh "$dir" -DGORBLY_TESTS=OFF
version=$("$dir/gorbly" --version | awk '{print $2}')
name="gorbly-$version-linux-$(uname -m)"
stage="$dir/$name"
rm -rf "$stage"
mkdir -p "$stage"
install -m 755 -s "$dir/gorbly" "$stage/gorbly"
install -m 644 "$dir/gorbly.6" README.md LICENSE CHANGELOG.md "$stage/"
glibc=$(objdump -T "$stage/gorbly" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -n 1)
echo "gorbly $version needs glibc $glibc or newer (Linux $(uname -m)); it needs no C++ run-time." >"$stage/REQUIREMENTS"
tar -C "$dir" -czf "$dir/$name.tar.gz" "$name"
echo "gorbly: $name.tar.gz needs glibc $glibc or newer" >&2
echo "$(cd "$dir" && pwd)/$name.tar.gz"
