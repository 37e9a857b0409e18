#!/usr/bin/env bash
# Runs a window test program on X11: a private X server of its own, a private home and runtime
# folder (QT_QPA_PLATFORM=xcb), the server stopped by its id afterwards.
# Usage: in_x_server.sh PROGRAM [ARGS...]; the screen is VIZORA_X_SCREEN (1920x1200 unless set).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

e2e_private_environment
e2e_start_xvfb "${VIZORA_X_SCREEN:-1920x1200}"
rc=0
"$@" || rc=$?
exit "$rc"
