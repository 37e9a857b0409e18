#!/usr/bin/env bash
# The real program at scale factor 2: the window and its controls keep their designed
# proportions in device-independent pixels, so the window is twice its designed size and the
# preview still fills its (scaled) area. The window sits at its designed position (214, 205)
# where it fits the screen, else moved just enough to fit: give the screen's size and where the
# window is expected, in screen pixels.
# Usage: hidpi_check.sh VIZORA_BINARY SCREENSHOT.png [SCREEN_WxH X,Y]
set -euo pipefail
source "$(dirname "$0")/lib.sh"

binary=$1 screenshot=$2 screen=${3:-2560x1600} expected=${4:-428,410}
[[ -x "$binary" ]] || fail "no program at $binary"

e2e_private_environment
export QT_SCALE_FACTOR=2 QT_AUTO_SCREEN_SCALE_FACTOR=0 QT_ENABLE_HIGHDPI_SCALING=1
e2e_start_xvfb "$screen"
e2e_start_app "$binary"
wid=$(e2e_wait_window 30)

read -r x y w h < <(e2e_geometry "$wid")
log "window $wid at $x,$y size ${w}x${h}"
# Twice 890 by 420, allowing a pixel of rounding per side.
(( w >= 1778 && w <= 1782 && h >= 838 && h <= 842 )) || fail "window is ${w}x${h}, expected about 1780x840"
[[ "$x,$y" == "$expected" ]] || fail "window is at $x,$y on a $screen screen, expected $expected"

e2e_shoot_until_preview "$wid" 2 "$screenshot" 20
log "screenshot: $screenshot"

e2e_close_and_expect_exit0 "$wid" 15
