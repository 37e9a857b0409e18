#!/usr/bin/env bash
# Installs the Debian 12 packages that building and running Vizora need, and only those: no
# sound server (Vizora talks to whichever one the desktop runs, or to ALSA), no test or
# packaging tools (scripts/install-test-deps.sh adds those). Installs nothing when nothing is
# missing; only apt-get runs as root (directly as root, else through sudo).
# Usage: ./scripts/install-deps.sh          install what is missing
#        ./scripts/install-deps.sh --list   print the list only
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config
  # Qt 6 Widgets, its X11 and Wayland platform plugins, and Qt's own Czech texts
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev qt6-translations-l10n
  # fontconfig (its initialisation is started ahead of the window) and a font for the window
  libfontconfig-dev fonts-dejavu-core
  # GStreamer and the plugins the graph uses; the pulse and ALSA plugins reach the sound server
  # or the sound cards the machine has (plugins only, no daemon; GStreamer's PipeWire plugin
  # would bring the PipeWire daemon along, so it is left to the desktop that runs PipeWire)
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-pulseaudio gstreamer1.0-alsa
  # on X11 the preview is drawn by ximagesink into the video area's window
  gstreamer1.0-x
  # the preview decodes a JPEG camera's frames at a fraction of their size
  libjpeg-dev
  # on X11 the recording clock's ticks go straight into the window (libxcb, which Qt's X11
  # platform plugin uses as well)
  libxcb1-dev
  # input lines (the PulseAudio client library, which PipeWire's pulse server answers too) and
  # analog tuners (V4L2)
  libpulse-dev libv4l-dev linux-libc-dev
)

if [[ "${1:-}" == "--list" ]]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

exec "$(dirname "$0")/apt-install-missing" install-deps.sh "${packages[@]}"
