#!/usr/bin/env bash
# Runs every benchmark executable of BUILD_DIR/bench (built with
# -DWBEMBRISMI_BENCH=ON); extra arguments go to each of them.
set -euo pipefail
dir=${1:?usage: run-bench.sh BUILD_DIR [benchmark args...]}
shift
status=0
found=0
for exe in "$dir"/bench/*_bench; do
  [ -x "$exe" ] && [ -f "$exe" ] || continue
  found=1
  echo "=== $(basename "$exe")"
  "$exe" "$@" || status=1
done
if [ "$found" -eq 0 ]; then
  echo "no benchmarks in $dir/bench" >&2
  exit 1
fi
exit $status
