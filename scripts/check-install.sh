#!/usr/bin/env bash
# Installs the build into a scratch prefix, then builds a C program against
# it twice: through pkg-config and through the CMake package.
set -euo pipefail
build=$1 src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
libdir=$(dirname "$(find "$tmp/prefix" -name 'libwbembrismi.so' | head -n 1)")
export PKG_CONFIG_PATH=$libdir/pkgconfig
cc -std=c11 -pedantic -Werror $(pkg-config --cflags wbembrismi) "$src/tests/c/headers_test.c" \
  $(pkg-config --libs wbembrismi) -o "$tmp/pc-consumer"
LD_LIBRARY_PATH=$libdir "$tmp/pc-consumer" >/dev/null
cmake -S "$src/tests/install" -B "$tmp/cm" -G Ninja -DSRC="$src" -DCMAKE_PREFIX_PATH="$tmp/prefix" >/dev/null
cmake --build "$tmp/cm" >/dev/null
LD_LIBRARY_PATH=$libdir "$tmp/cm/consumer" >/dev/null
echo "1 passed, 0 failed"
