#!/usr/bin/env bash
# The real program given test-device scripts it cannot use (a FIFO, a script with a mistake):
# it neither hangs nor crashes, and before its window shows it says why on standard error, with
# the path and the line, while its error box waits for the user.
# Usage: bad_script_check.sh VIZORA_BINARY
set -euo pipefail
source "$(dirname "$0")/lib.sh"

binary=$1
[[ -x "$binary" ]] || fail "no program at $binary"
e2e_private_environment
export QT_QPA_PLATFORM=offscreen

fifo="$E2E_TMP/devices.fifo"
mkfifo "$fifo"
script="$E2E_TMP/devices.txt"
printf 'camera A\n  format YUY2 1x1 30\n' >"$script"

check() {  # $1: VIZORA_TEST_DEVICES, $2: the line expected on standard error
  local err="$E2E_TMP/stderr.txt"
  VIZORA_TEST_DEVICES=$1 "$binary" 2>"$err" &
  APP_PID=$!
  for _ in $(seq 150); do
    grep -qF -- "$2" "$err" && break
    kill -0 "$APP_PID" 2>/dev/null || { cat "$err" >&2; fail "vizora ended with $1"; }
    sleep 0.1
  done
  grep -qF -- "$2" "$err" || { cat "$err" >&2; fail "no \"$2\" on standard error within 15 s"; }
  kill -0 "$APP_PID" 2>/dev/null || fail "vizora did not wait at its error box"
  kill "$APP_PID"
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=
  log "ok: $2"
}

check "$fifo" "vizora: VIZORA_TEST_DEVICES: $fifo: není to obyčejný soubor"
check "$script" "vizora: VIZORA_TEST_DEVICES: $script: řádek 2: šířka „1“ je mimo rozsah 16 až 4096"
log "PASS"
