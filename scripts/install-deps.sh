#!/usr/bin/env bash
# Installs the packages the build and the tests need, where missing.
set -euo pipefail
pkgs=(cmake ninja-build g++ gcc g++-multilib make pkg-config python3 perl
      libxml2-dev libxml2-utils libssl-dev openssl libgtest-dev libbenchmark-dev
      clang libclang-rt-14-dev coreutils libc-bin curl libmath-random-isaac-perl
      dash tzdata python3-cryptography
      libxml2-dev:i386 libssl-dev:i386 libgtest-dev:i386)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "missing packages (run as root to install): ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
