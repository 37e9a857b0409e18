#!/usr/bin/env bash
# Runs accessibility_check.py on a private X server inside a private D-Bus session.
# Exit code 77 (skipped) when no D-Bus session can be made.
# Usage: accessibility_check.sh VIZORA_BINARY
set -euo pipefail
source "$(dirname "$0")/lib.sh"

binary=$1
[[ -x "$binary" ]] || fail "no program at $binary"
command -v dbus-run-session >/dev/null || { log "SKIP: dbus-run-session is not installed"; exit 77; }

e2e_private_environment
e2e_start_xvfb 1280x1024
# The check starts the program itself, with the accessibility bridge forced on.
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
export TMPDIR="$E2E_TMP"
rc=0
dbus-run-session -- "$E2E_PYTHON" "$E2E_DIR/accessibility_check.py" "$binary" || rc=$?
exit "$rc"
