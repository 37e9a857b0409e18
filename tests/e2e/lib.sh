# Shared helpers of the end-to-end checks: a private X server, a private home and runtime
# folder, the running vizora process, and clean-up of all of them by process id.
# Sourced by the check scripts; they set -euo pipefail themselves.

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_PYTHON=${E2E_PYTHON:-/usr/bin/python3}
XVFB_PID=
WM_PID=
APP_PID=
E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/vizora-e2e.XXXXXX")

log() { printf '[%s] %s\n' "$(basename "$0")" "$*" >&2; }
fail() { log "FAIL: $*"; exit 1; }

e2e_cleanup() {
  local rc=$?
  if [[ -n "$APP_PID" ]] && kill -0 "$APP_PID" 2>/dev/null; then
    kill "$APP_PID" 2>/dev/null || true
    wait "$APP_PID" 2>/dev/null || true
  fi
  if [[ -n "$WM_PID" ]] && kill -0 "$WM_PID" 2>/dev/null; then
    kill "$WM_PID" 2>/dev/null || true
    wait "$WM_PID" 2>/dev/null || true
  fi
  if [[ -n "$XVFB_PID" ]] && kill -0 "$XVFB_PID" 2>/dev/null; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  fi
  rm -rf "$E2E_TMP"
  exit "$rc"
}
trap e2e_cleanup EXIT

# A fresh home, videos folder and 0700 runtime folder, so the program touches nothing of the user's.
e2e_private_environment() {
  export HOME="$E2E_TMP/home"
  export XDG_RUNTIME_DIR="$E2E_TMP/runtime"
  mkdir -p "$HOME/Videos"
  mkdir -m 0700 "$XDG_RUNTIME_DIR"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share" XDG_STATE_HOME="$HOME/.local/state"
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY AT_SPI_BUS_ADDRESS
  # No session bus: a bus address that leads nowhere keeps libdbus from autolaunching one on
  # the X display (dbus-x11) that would outlive the check. The accessibility check runs its own.
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$E2E_TMP/no-session-bus"
  export QT_QPA_PLATFORM=xcb
  export VIZORA_TEST_DEVICES=${VIZORA_TEST_DEVICES:-demo}
}

# Starts Xvfb on a display number it picks itself (-displayfd), so parallel checks never collide.
# $1: screen size, e.g. 1280x1024
e2e_start_xvfb() {
  local size=$1 fifo="$E2E_TMP/displayfd" n
  command -v Xvfb >/dev/null || fail "Xvfb is not installed"
  : >"$fifo"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$fifo" 2>"$E2E_TMP/xvfb.log" &
  XVFB_PID=$!
  for _ in $(seq 100); do
    n=$(tr -dc '0-9' <"$fifo")
    [[ -n "$n" ]] && break
    kill -0 "$XVFB_PID" 2>/dev/null || { cat "$E2E_TMP/xvfb.log" >&2; fail "Xvfb did not start"; }
    sleep 0.1
  done
  [[ -n "$n" ]] || fail "Xvfb reported no display within 10 s"
  export DISPLAY=":$n"
  log "Xvfb on $DISPLAY (pid $XVFB_PID)"
}

# Starts openbox, a real window manager that frames and places windows, on the private X server
# and waits until it manages the screen.
e2e_start_wm() {
  command -v openbox >/dev/null || fail "openbox is not installed (scripts/install-test-deps.sh installs it)"
  openbox --sm-disable >"$E2E_TMP/openbox.log" 2>&1 &
  WM_PID=$!
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && { log "openbox running (pid $WM_PID)"; return 0; }
    kill -0 "$WM_PID" 2>/dev/null || { cat "$E2E_TMP/openbox.log" >&2; fail "openbox did not start"; }
    sleep 0.1
  done
  fail "openbox did not manage the screen within 10 s"
}

# Prints "x y width height" of a window's frame (the window manager's decoration included) in
# screen pixels, from the frame extents the window manager publishes.
e2e_frame_geometry() {
  local x y w h extents l r t b
  read -r x y w h < <(e2e_geometry "$1")
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr -d ' ')
  [[ -n "$extents" ]] || fail "the window manager published no frame extents for window $1"
  IFS=, read -r l r t b <<<"$extents"
  echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}

# Prints "x y width height" of the screen's work area (the screen less panels and docks).
e2e_work_area() {
  xprop -root _NET_WORKAREA | sed -n 's/.* = //p' | tr -d ' ' | cut -d, -f1-4 | tr , ' '
}

# Starts the program; its output goes to $E2E_TMP/vizora.log and is shown on failure.
# $1: path of the vizora binary
e2e_start_app() {
  "$1" >"$E2E_TMP/vizora.log" 2>&1 &
  APP_PID=$!
  log "vizora started (pid $APP_PID)"
}

e2e_show_app_log() {
  if [[ -s "$E2E_TMP/vizora.log" ]]; then
    log "vizora's output:"
    sed 's/^/    /' "$E2E_TMP/vizora.log" >&2
  fi
}

# Waits for the main window to be mapped and prints its X window id.
# $1: bound in seconds
e2e_wait_window() {
  local bound=$1 wid
  for _ in $(seq $((bound * 5))); do
    wid=$(xdotool search --onlyvisible --name '^Vizora - video$' 2>/dev/null | head -n1 || true)
    [[ -n "$wid" ]] && { echo "$wid"; return 0; }
    kill -0 "$APP_PID" 2>/dev/null || { e2e_show_app_log; fail "vizora exited before its window appeared"; }
    sleep 0.2
  done
  e2e_show_app_log
  fail "no window named 'Vizora - video' within ${bound} s"
}

# Prints "x y width height" of a window in screen pixels.
e2e_geometry() {
  xwininfo -id "$1" | awk '
    /Absolute upper-left X:/ {x=$NF} /Absolute upper-left Y:/ {y=$NF}
    /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF}
    END {print x, y, w, h}'
}

# Standard deviation (0..1) of the grey levels in a region of a picture.
# $1: picture, $2: WxH+X+Y
e2e_region_stddev() {
  convert "$1" -crop "$2" +repage -colorspace Gray -format '%[fx:standard_deviation]' info:
}

# Takes screenshots until the preview region of the window shows a picture (not one flat colour).
# $1: window id, $2: scale factor, $3: output picture, $4: bound in seconds
e2e_shoot_until_preview() {
  local wid=$1 scale=$2 out=$3 bound=$4 x y w h region sd
  for _ in $(seq $((bound * 2))); do
    read -r x y w h < <(e2e_geometry "$wid")
    # The preview control sits at 16,8 with 369 by 265 device-independent pixels.
    region="$((369 * scale))x$((265 * scale))+$((x + 16 * scale))+$((y + 8 * scale))"
    import -window root "$out"
    sd=$(e2e_region_stddev "$out" "$region")
    if awk -v s="$sd" 'BEGIN {exit !(s > 0.01)}'; then
      log "preview region $region: grey-level deviation $sd"
      return 0
    fi
    sleep 0.5
  done
  e2e_show_app_log
  fail "preview region $region stayed flat (deviation $sd) for ${bound} s; screenshot in $out"
}

# Asks the window to close as the window manager's close button does (WM_DELETE_WINDOW), then
# waits for the process; fails unless it exits with code 0 within the bound.
# $1: window id, $2: bound in seconds
e2e_close_and_expect_exit0() {
  local wid=$1 bound=$2 rc
  "$E2E_PYTHON" "$E2E_DIR/x11_close_window.py" "$wid" || fail "could not send WM_DELETE_WINDOW"
  for _ in $(seq $((bound * 10))); do
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$APP_PID" 2>/dev/null; then
    e2e_show_app_log
    fail "vizora still running ${bound} s after its window was asked to close"
  fi
  rc=0; wait "$APP_PID" || rc=$?
  APP_PID=
  if [[ $rc -ne 0 ]]; then
    e2e_show_app_log
    fail "vizora exited with code $rc"
  fi
  log "vizora closed with exit code 0"
}
