#!/usr/bin/env bash
# Runs the invocation demo of BUILD_DIR (built by `make demo`): the fake
# storage system is started by the demo itself on 127.0.0.1.
set -euo pipefail
dir=${1:?usage: run-demo.sh BUILD_DIR}
top=$(cd "$(dirname "$0")/.." && pwd)
exe=$dir/examples/invoke_demo
if [ ! -x "$exe" ]; then
  echo "no demo in $dir (configure with -DWBEMBRISMI_EXAMPLES=ON)" >&2
  exit 1
fi
exec "$exe" "$top/tests/fakefiler/fakefiler.py" "$(command -v python3)"
