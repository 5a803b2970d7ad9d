#!/usr/bin/env bash
# Installs the Debian packages that one use of the build needs, where
# missing: build (the library), demo (the library and its demo against the
# fake storage system), bench, fuzz, or test (everything `make test` runs,
# the default). Installing needs root: a non-root user runs `sudo make deps`
# once.
set -euo pipefail
profile=${1:-test}
build=(cmake ninja-build g++ gcc make pkg-config libxml2-dev libssl-dev)
demo=("${build[@]}" python3 openssl)
fuzz=("${build[@]}" clang libclang-rt-14-dev)
bench=("${demo[@]}" libgtest-dev libbenchmark-dev curl)
test=("${bench[@]}" g++-multilib perl libxml2-utils clang libclang-rt-14-dev coreutils libc-bin
      libmath-random-isaac-perl dash tzdata python3-cryptography
      libxml2-dev:i386 libssl-dev:i386 libgtest-dev:i386)
case $profile in
  build) pkgs=("${build[@]}") ;;
  demo) pkgs=("${demo[@]}") ;;
  fuzz) pkgs=("${fuzz[@]}") ;;
  bench) pkgs=("${bench[@]}") ;;
  test) pkgs=("${test[@]}") ;;
  *) echo "usage: install-deps.sh [build|demo|bench|fuzz|test]" >&2; exit 2 ;;
esac
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "missing packages: ${missing[*]}" >&2
  echo "install them once as root: sudo make deps" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
   ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
