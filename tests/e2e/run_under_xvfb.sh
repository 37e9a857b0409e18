#!/usr/bin/env bash
# The real program on a real X server with the demo test devices: the window appears, the live
# preview shows a picture, the window's class is the desktop entry's StartupWMClass, the graph is
# published in the private runtime folder while it runs and withdrawn at the end, and closing
# the window ends the process with exit code 0.
# Usage: run_under_xvfb.sh VIZORA_BINARY SCREENSHOT.png
set -euo pipefail
source "$(dirname "$0")/lib.sh"

binary=$1 screenshot=$2
[[ -x "$binary" ]] || fail "no program at $binary"

e2e_private_environment
e2e_start_xvfb 1280x1024
e2e_start_app "$binary"
wid=$(e2e_wait_window 30)

read -r x y w h < <(e2e_geometry "$wid")
log "window $wid at $x,$y size ${w}x${h}"
[[ "$w" -eq 890 && "$h" -eq 420 ]] || fail "window is ${w}x${h}, expected 890x420"

e2e_shoot_until_preview "$wid" 1 "$screenshot" 20
log "screenshot: $screenshot"

# Docks and task bars match the window to its desktop entry (and icon) by the class in WM_CLASS.
entry="$E2E_DIR/../../packaging/cz.vizora.Vizora.desktop"
wm_class=$(xprop -id "$wid" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p')
startup_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
log "WM_CLASS class '$wm_class', StartupWMClass '$startup_class'"
[[ -n "$wm_class" && "$wm_class" == "$startup_class" ]] || fail "window class '$wm_class' is not the entry's '$startup_class'"

# The running graph is published for inspection as "FilterGraph <address> pid <hex pid>.dot".
published="$XDG_RUNTIME_DIR/vizora"
[[ -d "$published" ]] || fail "no graph folder $published"
mode=$(stat -c %a "$published")
[[ "$mode" == 700 ]] || fail "graph folder $published has mode $mode, expected 700"
pid_hex=$(printf '%x' "$APP_PID")
shopt -s nullglob
graphs=("$published"/"FilterGraph "*" pid $pid_hex.dot")
shopt -u nullglob
[[ ${#graphs[@]} -eq 1 ]] || { ls -la "$published" >&2; fail "expected one published graph for pid $pid_hex"; }
grep -q 'digraph' "${graphs[0]}" || fail "${graphs[0]} is not a Graphviz description"
log "published graph: $(basename "${graphs[0]}")"

e2e_close_and_expect_exit0 "$wid" 15

[[ ! -e "${graphs[0]}" ]] || fail "the published graph outlived the program"
