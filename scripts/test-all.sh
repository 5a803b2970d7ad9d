#!/usr/bin/env bash
# Builds and runs the whole suite: x86_64, i386 and x86_64 with ASan+UBSan
# (its test binaries run their tests in shuffled order, the seed printed);
# the threaded tests also under TSan and in a clang build whose thread-safety
# analysis fails on a lock misuse; the fuzz targets briefly. One summary
# line per build; fails if any build or test fails.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-build}
shift || true
# Optional: the builds to run (x86_64 i386 asan tsan tsa fuzz); all by default.
want=" ${*:-x86_64 i386 asan tsan tsa fuzz} "
jobs=${WBR_JOBS:-$(nproc)}
# Tests start servers and children of their own: run fewer at once than we compile.
test_jobs=$(( jobs > 8 ? 8 : jobs ))
summary=()
status=0

run_build() {  # name ctest-args -- cmake-args...
  local name=$1 ctest_args=$2; shift 2
  [[ "$want" == *" $name "* ]] || return 0
  local dir=$out/$name log=$out/$name.log
  mkdir -p "$out"
  echo "=== $name: configure and build"
  if ! cmake -S "$top" -B "$dir" -G Ninja -DWBEMBRISMI_WERROR=ON "$@" >"$log" 2>&1 ||
     ! cmake --build "$dir" -j "$jobs" >>"$log" 2>&1; then
    tail -n 60 "$log"
    summary+=("$name: build failed")
    status=1
    return
  fi
  if [ "$ctest_args" = "-" ]; then  # a build that is its own check
    summary+=("$name: built, 0 failed")
    return
  fi
  echo "=== $name: test${SHUFFLE_NOTE:-}"
  (cd "$dir" && ctest --output-on-failure -j "$test_jobs" $ctest_args) 2>&1 | tee -a "$log" |
    grep -v -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' || true
  local line passed total failed
  line=$(grep -E '% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ] && grep -q 'No tests were found' "$log"; then
    summary+=("$name: 0 passed, 0 failed")
    return
  fi
  if [ -z "$line" ]; then
    summary+=("$name: no test result")
    status=1
    return
  fi
  failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
  passed=$((total - failed))
  summary+=("$name: $passed passed, $failed failed")
  [ "$failed" -eq 0 ] || status=1
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

run_build x86_64 "" -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_build i386 "" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_EXE_LINKER_FLAGS=-m32 \
  -DCMAKE_SHARED_LINKER_FLAGS=-m32 -DCMAKE_LIBRARY_ARCHITECTURE=i386-linux-gnu \
  -DCMAKE_IGNORE_PREFIX_PATH=/usr/lib/x86_64-linux-gnu \
  -DPKG_CONFIG_EXECUTABLE="$top/scripts/pkg-config-i386.sh" -DWBEMBRISMI_EXAMPLES=OFF
san="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# Shuffled, so that a test depending on the order of the tests before it
# shows at once; WBR_SHUFFLE_SEED repeats an order.
seed=${WBR_SHUFFLE_SEED:-$(( (RANDOM << 15 | RANDOM) % 99999 + 1 ))}
GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=$seed SHUFFLE_NOTE=" (shuffled, WBR_SHUFFLE_SEED=$seed)" \
run_build asan "" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san" \
  -DCMAKE_EXE_LINKER_FLAGS="$san" -DCMAKE_SHARED_LINKER_FLAGS="$san" -DWBEMBRISMI_SANITIZED=ON
tsan="-fsanitize=thread -fno-omit-frame-pointer"
run_build tsan "-L threads" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS="$tsan" -DCMAKE_CXX_FLAGS="$tsan" \
  -DCMAKE_EXE_LINKER_FLAGS="$tsan" -DCMAKE_SHARED_LINKER_FLAGS="$tsan" -DWBEMBRISMI_SANITIZED=ON \
  -DWBEMBRISMI_EXAMPLES=OFF

# clang's thread-safety analysis over the library's annotated locks: a
# member read without its lock, or a call without the lock it requires,
# fails this build.
run_build tsa "-" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-Wthread-safety" -DWBEMBRISMI_TESTS=OFF -DWBEMBRISMI_EXAMPLES=OFF

if [[ "$want" == *" fuzz "* ]] && [ -x "$top/scripts/fuzz.sh" ] && ls "$top"/fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  echo "=== fuzz"
  if "$top/scripts/fuzz.sh" "$out/fuzz" "${FUZZ_SMOKE_SECONDS:-30}" >"$out/fuzz.log" 2>&1; then
    summary+=("fuzz: $(grep -c '^fuzz target ok' "$out/fuzz.log") passed, 0 failed")
  else
    tail -n 60 "$out/fuzz.log"
    summary+=("fuzz: $(grep -c '^fuzz target ok' "$out/fuzz.log") passed, 1 failed")
    status=1
  fi
fi

echo
echo "=== summary"
printf '%s\n' "${summary[@]}"
exit $status
