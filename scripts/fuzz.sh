#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/*_fuzz.cpp) with clang, ASan and UBSan
# into OUTDIR and runs each for SECONDS on a scratch copy of its seed corpus
# (fuzz/corpus/NAME/), so the repository is never written. Prints
# "fuzz target ok NAME" per clean target; exits non-zero when a target
# crashes (its reproducer lands in OUTDIR/artifacts/NAME/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: fuzz.sh OUTDIR SECONDS}
seconds=${2:?usage: fuzz.sh OUTDIR SECONDS}
mkdir -p "$out"
out=$(cd "$out" && pwd)

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g"
cmake -S "$top" -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DWBEMBRISMI_FUZZ=ON -DWBEMBRISMI_TESTS=OFF -DWBEMBRISMI_EXAMPLES=OFF -DWBEMBRISMI_WERROR=ON \
  -DWBEMBRISMI_SANITIZED=ON >"$out/configure.log" 2>&1 || { tail -n 40 "$out/configure.log"; exit 1; }

names=()
for src in "$top"/fuzz/*_fuzz.cpp; do
  names+=("$(basename "$src" .cpp)")
done
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
cmake --build "$out/build" -j "$jobs" --target "${names[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for name in "${names[@]}"; do
  base=${name%_fuzz}
  corpus=$out/corpus/$base
  artifacts=$out/artifacts/$base
  rm -rf "$corpus"
  mkdir -p "$corpus" "$artifacts"
  if [ -d "$top/fuzz/corpus/$base" ]; then
    cp -R "$top/fuzz/corpus/$base/." "$corpus/"
  fi
  args=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$artifacts/")
  [ -f "$top/fuzz/$base.dict" ] && args+=(-dict="$top/fuzz/$base.dict")
  echo "=== $name for ${seconds}s"
  if "$out/build/fuzz/$name" "${args[@]}" "$corpus" >"$out/$name.log" 2>&1; then
    echo "fuzz target ok $name"
  else
    tail -n 40 "$out/$name.log"
    echo "fuzz target FAILED $name (artifacts in $artifacts)"
    status=1
  fi
done
exit $status
