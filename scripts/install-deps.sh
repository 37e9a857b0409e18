#!/usr/bin/env bash
# Installs every Debian 12 package Vizora needs to build, run, test and package itself.
# The one list of packages: .ci/run and the README both use this script.
# Usage: ./scripts/install-deps.sh          install them (as root, or through sudo when there is one)
#        ./scripts/install-deps.sh --list   print the list only
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config file dpkg-dev
  # Qt 6 Widgets
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  # fontconfig: its initialisation is started ahead of the window
  libfontconfig-dev
  # GStreamer and the plugins the graph uses
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-pulseaudio gstreamer1.0-alsa
  # the preview decodes a JPEG camera's frames at a fraction of their size
  libjpeg-dev
  # input lines (PulseAudio) and analog tuners (V4L2)
  libpulse-dev libv4l-dev linux-libc-dev
  # tests: GoogleTest, ffprobe, a real PulseAudio server
  libgtest-dev ffmpeg pulseaudio pulseaudio-utils
  # tests: a private PipeWire session (cameras and microphones as a current desktop has them)
  pipewire pipewire-bin wireplumber pipewire-pulse gstreamer1.0-pipewire
  # end-to-end checks: X server, window tools, screenshots, screen-reader bus
  xvfb xauth x11-utils xdotool imagemagick fonts-dejavu-core
  at-spi2-core python3-pyatspi dbus-daemon dbus-bin dbus-x11
  # Qt's own Czech texts (standard dialogs and buttons)
  qt6-translations-l10n
  # benchmarks: bench_first_picture reads the X screen
  libxcb1-dev
  # packaging checks
  desktop-file-utils appstream lintian
)

if [[ "${1:-}" == "--list" ]]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

# apt-get needs root: a user goes on through sudo (scripts/as-root says what to do without it).
if [[ $(id -u) -ne 0 ]]; then
  exec "$(dirname "$0")/as-root" "$0" "$@"
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q '^ii' || missing+=("$p")
done

export DEBIAN_FRONTEND=noninteractive
# A machine without network access that already has every package goes on without them.
if ! apt-get update; then
  [[ ${#missing[@]} -eq 0 ]] || { echo "install-deps.sh: apt-get update failed; missing: ${missing[*]}" >&2; exit 1; }
  echo "install-deps.sh: apt-get update failed, but every package is installed" >&2
  exit 0
fi
apt-get install -y --no-install-recommends "${packages[@]}"
