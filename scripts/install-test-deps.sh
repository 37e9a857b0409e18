#!/usr/bin/env bash
# Installs what the tests, the benchmarks and the packaging check need on top of
# scripts/install-deps.sh's packages (which it installs as well): GoogleTest, ffprobe, a
# PulseAudio server and a PipeWire session for the tests to start privately, an X server with
# a window manager, window and screen-reader tools, and the Debian packaging tools. Installs
# nothing when nothing is missing; only apt-get runs as root (directly as root, else through
# sudo). Not needed to build or run Vizora.
# Usage: ./scripts/install-test-deps.sh          install what is missing
#        ./scripts/install-test-deps.sh --list   print the list only (the test packages only)
set -euo pipefail

here=$(dirname "$0")
packages=(
  # tests: GoogleTest, ffprobe, gst-launch-1.0 for the test cameras, a real PulseAudio server
  libgtest-dev ffmpeg gstreamer1.0-tools pulseaudio pulseaudio-utils
  # tests: a private PipeWire session (cameras and microphones as a current desktop has them)
  pipewire pipewire-bin wireplumber pipewire-pulse gstreamer1.0-pipewire
  # end-to-end checks: X server, a window manager, window tools, screenshots, screen-reader bus
  xvfb xauth x11-utils xdotool openbox imagemagick
  at-spi2-core python3-pyatspi dbus-daemon dbus-bin dbus-x11
  # packaging and its checks
  dpkg-dev file desktop-file-utils appstream lintian
)

if [[ "${1:-}" == "--list" ]]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

mapfile -t build < <("$here/install-deps.sh" --list)
exec "$here/apt-install-missing" install-test-deps.sh "${build[@]}" "${packages[@]}"
