#!/usr/bin/env bash
# The library's main job, as `make demo` shows it: two fake storage systems
# on 127.0.0.1 (one 7-mode, one cluster-mode), registered in a filer-list
# file; the CIM-server stand-in loads libwbembrismi.so, waits for the
# cache-ready signal and prints each system's facts from the cache, then
# per system the count of every object kind and its first records. Then
# the API client's own demo sends two requests.
#
# usage: run-demo.sh BUILD_DIR
# DEMO_LIB (the library to load) and DEMO_SHM (the ready object's name;
# "auto" for a name of this run's own) let the test suite run the demo on
# the test build of the library.
set -euo pipefail
dir=${1:?usage: run-demo.sh BUILD_DIR}
top=$(cd "$(dirname "$0")/.." && pwd)
host=$dir/tests/cimhost
lib=${DEMO_LIB:-$dir/libwbembrismi.so}
python=$(command -v python3)
for f in "$host" "$lib"; do
  if [ ! -e "$f" ]; then
    echo "no $f: build $dir first (with the tests, which hold the stand-in)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Starts a fake storage system answering from its model of a whole system
# of mode $2, named $3; its HTTP port goes to the variable named $1.
start_fake() {
  local var=$1 mode=$2 name=$3 file=$work/$1.port
  "$python" -B "$top/tests/fakefiler/fakefiler.py" --mode "$mode" --name "$name" \
    --port-file "$file" --parent-pid $$ --lifetime 600 >/dev/null &
  pids+=($!)
  for _ in $(seq 1 200); do
    [ -s "$file" ] && break
    sleep 0.05
  done
  local port
  port=$(sed -E 's/.*"http": ([0-9]+).*/\1/' "$file")
  printf -v "$var" '%s' "$port"
}
start_fake seven 7 sim7
start_fake cluster cluster simc

echo "== The filer cache: two storage systems, one 7-mode and one cluster-mode, on 127.0.0.1"
echo "   filer list: sys7 -> 127.0.0.1:$seven, sysc -> 127.0.0.1:$cluster"
args=(--lib "$lib" --home "$work" --table --inventory --ready-timeout 60 --unload-timeout 60
      --filer "sys7,127.0.0.1,$seven,7" --filer "sysc,127.0.0.1,$cluster,c")
if [ "${DEMO_SHM:-}" = auto ]; then  # a name of this run's own
  DEMO_SHM=/wbr-demo-$$-$RANDOM
  export WBR_TEST_SHM_NAME=$DEMO_SHM
fi
[ -n "${DEMO_SHM:-}" ] && args+=(--shm "$DEMO_SHM")
QUORIL_DIR=$work "$host" "${args[@]}"

if [ -x "$dir/examples/invoke_demo" ]; then
  echo
  echo "== The API client alone: two requests over HTTP and verified HTTPS"
  "$dir/examples/invoke_demo" "$top/tests/fakefiler/fakefiler.py" "$python"
fi
