#!/bin/sh
# A test program leaves the user's home as it found it: run with a home that holds a file
# named like the one the file dialog proposes (zaznam) and no XDG folders set, the file
# dialog's tests pass and the home holds that file only afterwards (no QtProject.conf, no
# caches, no GStreamer registry).
set -eu
program=$1
home=$(mktemp -d "${TMPDIR:-/tmp}/vizora-user-home.XXXXXX")
trap 'rm -rf "$home"' EXIT
: >"$home/zaznam"
rc=0
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME HOME="$home" "$program" || rc=$?
left=$(cd "$home" && find . -mindepth 1 | sort)
if [ "$left" != "./zaznam" ]; then
  echo "the tests wrote into the user's home:" >&2
  echo "$left" >&2
  exit 1
fi
exit "$rc"
