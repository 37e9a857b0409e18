#!/usr/bin/env bash
# The X server going away while the real program records (the display's session ends under
# it): the next start of the window names the cut-off file with the command that repairs it,
# and vizora-record --repair makes it whole (a length, every frame a scan of it finds).
# Usage: x_server_end_check.sh VIZORA_BINARY VIZORA_RECORD_BINARY
set -euo pipefail
source "$(dirname "$0")/lib.sh"

binary=$1 record=$2
[[ -x "$binary" && -x "$record" ]] || fail "no programs at $binary and $record"
command -v ffprobe >/dev/null || fail "ffprobe is not installed"

e2e_private_environment
e2e_start_xvfb 1280x1024
output="$HOME/Videos/capture.avi"

e2e_start_app "$binary"
wid=$(e2e_wait_window 30)
# Start sits at 16,24 in the recording group box, which sits at 392,8.
xdotool mousemove --window "$wid" $((392 + 16 + 30)) $((8 + 24 + 10)) click 1
for _ in $(seq 50); do [[ -s "$output" ]] && break; sleep 0.1; done
[[ -s "$output" ]] || { e2e_show_app_log; fail "pressing Start wrote no $output"; }
sleep 2

# The display goes away: the program loses its connection and ends.
kill "$XVFB_PID"
wait "$XVFB_PID" 2>/dev/null || true
XVFB_PID=
rc=0
for _ in $(seq 150); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$APP_PID" 2>/dev/null && { e2e_show_app_log; fail "vizora still runs 15 s after its X server ended"; }
wait "$APP_PID" || rc=$?
APP_PID=
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$output" || true)
scanned=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$output" || true)
log "X server ended: vizora exited with code $rc; the file's length: ${duration:-none}, ${scanned:-no} frames by scanning"

if [[ "$duration" =~ ^[0-9.]+$ ]] && awk -v d="$duration" 'BEGIN {exit !(d > 0)}'; then
  log "the file was finished as the program ended: nothing to repair"
  exit 0
fi

# The next start of the window names the file and the command.
e2e_start_xvfb 1280x1024
e2e_start_app "$binary"
e2e_wait_window 30 >/dev/null
for _ in $(seq 50); do grep -q "cut off" "$E2E_TMP/vizora.log" && break; sleep 0.1; done
grep -qF "a recording was cut off before its file was finished: $output" "$E2E_TMP/vizora.log" ||
  { e2e_show_app_log; fail "the next start did not name the cut-off $output"; }
log "the next start names $output"
# Ended with the message still up, as a log-off ends it.
kill "$APP_PID"
for _ in $(seq 150); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$APP_PID" 2>/dev/null && { e2e_show_app_log; fail "vizora still runs 15 s after SIGTERM with the message up"; }
rc=0
wait "$APP_PID" || rc=$?
APP_PID=
[[ $rc -eq 0 ]] || { e2e_show_app_log; fail "vizora exited with code $rc after SIGTERM with the message up"; }

"$record" --repair "$output" >&2 || fail "vizora-record --repair failed"
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$output" || true)
frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$output" || true)
log "repaired: length ${duration:-none} s, $frames frames"
[[ "$duration" =~ ^[0-9.]+$ ]] || fail "the repaired file has no length"
(( frames >= scanned )) || fail "the repaired file holds $frames frames, a scan found $scanned"
