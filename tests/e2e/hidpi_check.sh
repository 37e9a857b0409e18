#!/usr/bin/env bash
# The real program at scale factor 2: the window and its controls keep their designed
# proportions in device-independent pixels, so the window is twice its designed size and the
# preview still fills its (scaled) area. The window sits at its designed position (214, 205)
# where it fits the screen, else moved just enough to fit: give the screen's size and where the
# window is expected, in screen pixels. With "wm", openbox frames the window: then the whole
# window, frame included, is twice 890 by 420 and lies inside the screen's work area, at the
# expected place as near as the window manager's rounding allows, and the client area still
# shows every control.
# Usage: hidpi_check.sh VIZORA_BINARY SCREENSHOT.png [SCREEN_WxH X,Y [wm]]
set -euo pipefail
source "$(dirname "$0")/lib.sh"

binary=$1 screenshot=$2 screen=${3:-2560x1600} expected=${4:-428,410} wm=${5:-}
[[ -x "$binary" ]] || fail "no program at $binary"

e2e_private_environment
export QT_SCALE_FACTOR=2 QT_AUTO_SCREEN_SCALE_FACTOR=0 QT_ENABLE_HIGHDPI_SCALING=1
e2e_start_xvfb "$screen"
[[ "$wm" == wm ]] && e2e_start_wm
e2e_start_app "$binary"
wid=$(e2e_wait_window 30)

if [[ "$wm" == wm ]]; then
  # The window manager frames the window once it is mapped; the program then fits its frame.
  sleep 1
  read -r x y w h < <(e2e_frame_geometry "$wid")
  read -r cx cy cw ch < <(e2e_geometry "$wid")
  read -r ax ay aw ah < <(e2e_work_area)
  log "frame at $x,$y size ${w}x${h}; client at $cx,$cy size ${cw}x${ch}; work area ${aw}x${ah}+$ax+$ay"
  (( x >= ax && y >= ay && x + w <= ax + aw && y + h <= ay + ah )) \
    || fail "the window's frame (${w}x${h}+$x+$y) does not fit the work area (${aw}x${ah}+$ax+$ay)"
  (( w >= 1774 && w <= 1782 && h >= 834 && h <= 842 )) || fail "the framed window is ${w}x${h}, expected about 1780x840"
  IFS=, read -r ex ey <<<"$expected"
  (( x >= ex - 4 && x <= ex + 4 && y >= ey - 4 && y <= ey + 4 )) || fail "the frame is at $x,$y, expected about $expected"
  # The lowest and rightmost controls (the device and tuner groups end at 377 and 873
  # device-independent pixels) lie inside the client area.
  (( cw >= 873 * 2 && ch >= 377 * 2 )) || fail "the client area ${cw}x${ch} cuts off controls"
else
  read -r x y w h < <(e2e_geometry "$wid")
  log "window $wid at $x,$y size ${w}x${h}"
  # Twice 890 by 420, allowing a pixel of rounding per side.
  (( w >= 1778 && w <= 1782 && h >= 838 && h <= 842 )) || fail "window is ${w}x${h}, expected about 1780x840"
  [[ "$x,$y" == "$expected" ]] || fail "window is at $x,$y on a $screen screen, expected $expected"
fi

e2e_shoot_until_preview "$wid" 2 "$screenshot" 20
log "screenshot: $screenshot"

e2e_close_and_expect_exit0 "$wid" 15
