#!/usr/bin/env bash
# The real program recording on an X server, ended by SIGTERM, SIGINT and SIGHUP as log-off,
# shutdown and Ctrl+C end it: each time the process exits with code 0 and leaves a complete AVI
# (index present, frames for the time recorded). Then a termination right at start-up, with a
# microphone and no camera (the start-up error box is up), exits with code 0 as well.
# Usage: termination_check.sh VIZORA_BINARY
set -euo pipefail
source "$(dirname "$0")/lib.sh"

binary=$1
[[ -x "$binary" ]] || fail "no program at $binary"
command -v ffprobe >/dev/null || fail "ffprobe is not installed"

e2e_private_environment
e2e_start_xvfb 1280x1024
output="$HOME/Videos/capture.avi"

expect_exit0_after() {
  local sig=$1 bound=$2 rc=0
  kill "-$sig" "$APP_PID"
  for _ in $(seq $((bound * 10))); do
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$APP_PID" 2>/dev/null && { e2e_show_app_log; fail "vizora still running ${bound} s after SIG$sig"; }
  wait "$APP_PID" || rc=$?
  APP_PID=
  [[ $rc -eq 0 ]] || { e2e_show_app_log; fail "vizora exited with code $rc after SIG$sig"; }
}

for sig in TERM INT HUP; do
  rm -f "$output"
  e2e_start_app "$binary"
  wid=$(e2e_wait_window 30)
  # Start sits at 16,24 in the recording group box, which sits at 392,8.
  xdotool mousemove --window "$wid" $((392 + 16 + 30)) $((8 + 24 + 10)) click 1
  for _ in $(seq 50); do [[ -s "$output" ]] && break; sleep 0.1; done
  [[ -s "$output" ]] || { e2e_show_app_log; fail "pressing Start wrote no $output"; }
  sleep 2
  expect_exit0_after "$sig" 15
  index=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$output" || true)
  frames=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$output" || true)
  log "SIG$sig: exit code 0, file duration ${index:-none} s, ${frames:-no} frames"
  [[ "$index" =~ ^[0-9.]+$ ]] || fail "after SIG$sig the file has no duration (no index)"
  awk -v f="${frames:-0}" 'BEGIN {exit !(f >= 45)}' || fail "after SIG$sig the file holds ${frames:-no} frames for about 2 s at 30 fps"
done

# A termination right at start-up, while the start-up error box is up (no camera).
script="$E2E_TMP/mic-only.txt"
printf 'microphone Mic\n  enabled-line Mic\n' >"$script"
# At several moments: before the program can answer (the signal waits), during the start-up,
# and with the error box up.
for delay in 0.05 0.3 1; do
  VIZORA_TEST_DEVICES=$script e2e_start_app "$binary"
  sleep "$delay"
  expect_exit0_after TERM 15
  log "terminated $delay s after start: exit code 0"
done
