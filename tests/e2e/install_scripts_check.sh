#!/usr/bin/env bash
# The install scripts as a root user and a sudo user run them: with every package installed
# they run no apt-get (and no sudo) at all; with a package missing, only apt-get runs as root,
# directly for root and through sudo for a user (so a sudo rule that allows apt-get alone is
# enough), and it installs only what is missing. apt-get, sudo and id are stand-ins on PATH that
# record how they were called; dpkg-query is the machine's own.
# Usage: install_scripts_check.sh SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"

scripts=$1/scripts
bin="$E2E_TMP/bin" calls="$E2E_TMP/calls"
mkdir -p "$bin"
for tool in apt-get sudo; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$tool" "$calls" >"$bin/$tool"
done
# sudo runs what it is given, as the real one does once allowed.
printf '#!/bin/sh\necho "sudo $*" >>"%s"\nexec "$@"\n' "$calls" >"$bin/sudo"
chmod +x "$bin"/*

# Runs a script as user $1 (root: uid 0, else 1000) and prints the calls it made.
run_as() {
  local uid=$1
  shift
  : >"$calls"
  printf '#!/bin/sh\n[ "$1" = -u ] && { echo %s; exit 0; }\nexec /usr/bin/id "$@"\n' "$uid" >"$bin/id"
  chmod +x "$bin/id"
  PATH="$bin:$PATH" "$@" >"$E2E_TMP/out" 2>&1 || { cat "$E2E_TMP/out" >&2; fail "$* failed as uid $uid"; }
  cat "$calls"
}

for uid in 0 1000; do
  for script in install-deps.sh install-test-deps.sh; do
    [[ -z "$(run_as "$uid" "$scripts/$script")" ]] || fail "$script ran apt-get or sudo as uid $uid with every package installed: $(cat "$calls")"
  done
done
log "with every package installed: no apt-get, no sudo"

missing=vizora-check-no-such-package
got=$(run_as 0 "$scripts/apt-install-missing" check bash "$missing")
expected="apt-get update
apt-get install -y --no-install-recommends $missing"
[[ "$got" == "$expected" ]] || fail "as root, expected the calls
$expected
got
$got"
got=$(run_as 1000 "$scripts/apt-install-missing" check bash "$missing")
expected="sudo apt-get update
apt-get update
sudo apt-get install -y --no-install-recommends $missing
apt-get install -y --no-install-recommends $missing"
[[ "$got" == "$expected" ]] || fail "as a user, expected sudo for apt-get only:
$expected
got
$got"
log "with a package missing: apt-get installs only it, through sudo for a user"
