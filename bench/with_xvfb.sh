#!/usr/bin/env bash
# Runs a benchmark on a private Xvfb screen of its own (a display number Xvfb picks itself), with
# a private runtime folder; the X server's process id is passed as BENCH_XSERVER_PID so the
# benchmark can read its CPU time.  Usage: bench/with_xvfb.sh PROGRAM [ARGS...]
set -euo pipefail
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vizora-bench.XXXXXX")
fifo="$tmp/displayfd"
: >"$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" 2>"$tmp/xvfb.log" &
xvfb=$!
cleanup() { kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$tmp"; }
trap cleanup EXIT
n=
for _ in $(seq 100); do
  n=$(tr -dc '0-9' <"$fifo")
  [[ -n "$n" ]] && break
  sleep 0.1
done
[[ -n "$n" ]] || { cat "$tmp/xvfb.log" >&2; exit 1; }
mkdir -m 0700 "$tmp/runtime"
export DISPLAY=":$n" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$tmp/runtime" BENCH_XSERVER_PID=$xvfb
unset WAYLAND_DISPLAY
"$@"
