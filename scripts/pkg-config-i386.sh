#!/bin/sh
# pkg-config for the i386 build: only the i386 multiarch .pc files.
PKG_CONFIG_LIBDIR=/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig exec pkg-config "$@"
