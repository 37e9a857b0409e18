#!/usr/bin/env bash
# The real program on X11 at a scale factor: the preview is drawn by the X video sink into the
# video area's own X window (a child window of the main window at the area's place and size in
# screen pixels), it shows the camera's moving picture, the rest of the window stays as Qt
# painted it while the picture moves, and when the camera fails the area turns black.
# Usage: x_sink_preview_check.sh VIZORA_BINARY SCALE SCREENSHOT.png
set -euo pipefail
source "$(dirname "$0")/lib.sh"

binary=$1 scale=$2 screenshot=$3
[[ -x "$binary" ]] || fail "no program at $binary"

e2e_private_environment
# A camera whose stream fails after some seconds: the preview stops and the area must go black.
export VIZORA_TEST_DEVICES="$E2E_TMP/devices.txt"
cat >"$VIZORA_TEST_DEVICES" <<'EOF'
camera Check Camera
  format YUY2 640x480 30
  pattern smpte
  fail-after 8
microphone Check Microphone
  format 48000 16 2
EOF
if [[ "$scale" != 1 ]]; then
  export QT_SCALE_FACTOR=$scale QT_AUTO_SCREEN_SCALE_FACTOR=0 QT_ENABLE_HIGHDPI_SCALING=1
fi
e2e_start_xvfb 2560x1600
e2e_start_app "$binary"
wid=$(e2e_wait_window 30)
read -r x y w h < <(e2e_geometry "$wid")
log "window $wid at $x,$y size ${w}x${h}"

# The video area (16,8, 369 by 265 device-independent pixels) is a window of its own.
area="$((369 * scale))x$((265 * scale))+$((16 * scale))+$((8 * scale))"
children=$(xwininfo -id "$wid" -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*  \([0-9]*x[0-9]*+[0-9]*+[0-9]*\)  .*/\1 \2/p')
log "child windows: ${children:-none}"
grep -q " $area\$" <<<"$children" || fail "no child window $area: the video area is not a window of its own, so no X sink draws it"

region="$((369 * scale))x$((265 * scale))+$((x + 16 * scale))+$((y + 8 * scale))"
e2e_shoot_until_preview "$wid" "$scale" "$screenshot" 20
# Two shots half a second apart, once the window has surely painted its controls: the sink may
# draw the first frames before Qt has painted the rest of the window.
sleep 1
first="$E2E_TMP/first.png" second="$E2E_TMP/second.png"
import -window root "$first"
sleep 0.5
import -window root "$second"
cp "$first" "$screenshot"

# Pixels that differ between the same region of two pictures.
changed_pixels() {
  convert "$1" -crop "$3" +repage "$E2E_TMP/a.png"
  convert "$2" -crop "$3" +repage "$E2E_TMP/b.png"
  compare -metric AE "$E2E_TMP/a.png" "$E2E_TMP/b.png" null: 2>&1 || true
}

# The picture moves: the area differs between the two shots.
changed=$(changed_pixels "$first" "$second" "$region")
log "preview region $region: $changed pixels changed in 0.5 s"
[[ "$changed" =~ ^[0-9]+$ ]] && (( changed > 0 )) || fail "the preview did not change between two shots ($changed)"

# The rest of the window (the controls right of the area and the device settings below it)
# is the same in both shots and is the window's light background, not the picture or black.
rest=("$((498 * scale))x$((412 * scale))+$((x + 392 * scale))+$((y + 8 * scale))"
      "$((384 * scale))x$((140 * scale))+$((x + 8 * scale))+$((y + 280 * scale))")
for r in "${rest[@]}"; do
  same=$(changed_pixels "$first" "$second" "$r")
  mean=$(convert "$second" -crop "$r" +repage -colorspace Gray -format '%[fx:mean]' info:)
  log "window region $r: $same pixels changed, mean grey $mean"
  [[ "$same" == 0 ]] || fail "the window outside the preview changed while the picture moved ($same pixels in $r)"
  awk -v m="$mean" 'BEGIN {exit !(m > 0.5)}' || fail "the window outside the preview is dark (mean $mean in $r)"
done

# The camera fails: the preview stops, and the area's left part (clear of the message box,
# which is centred on the window) turns black.
black="$((120 * scale))x$((250 * scale))+$((x + 20 * scale))+$((y + 12 * scale))"
shot="$E2E_TMP/stopped.png"
for _ in $(seq 60); do
  import -window root "$shot"
  read -r mean sd < <(convert "$shot" -crop "$black" +repage -colorspace Gray -format '%[fx:mean] %[fx:standard_deviation]\n' info:)
  awk -v m="$mean" 'BEGIN {exit !(m < 0.01)}' && break
  sleep 0.5
done
log "after the camera failed, region $black: mean grey $mean"
awk -v m="$mean" 'BEGIN {exit !(m < 0.01)}' || { e2e_show_app_log; fail "the area did not turn black after the camera failed (mean $mean); screenshot in $shot"; }

# The failure's message box is closed, then the window.
for other in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*("vizora" "vizora").*/\1/p'); do
  (( other == wid )) && continue
  "$E2E_PYTHON" "$E2E_DIR/x11_close_window.py" "$other" 2>/dev/null || true
done
sleep 0.5
e2e_close_and_expect_exit0 "$wid" 15
