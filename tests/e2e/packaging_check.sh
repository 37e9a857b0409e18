#!/usr/bin/env bash
# Builds the Debian package from the install rules and checks what it carries: the programs
# (vizora, and vizora-record with its manual page), the desktop entry, the icon and the
# AppStream metainfo (both validated as installed), the copyright, changelog and manual pages,
# and dependencies on the Qt 6 runtime and the GStreamer plugins the pipelines load, one date
# for the version everywhere; then lintian, Debian's package checker, finds no error or
# warning and no missing hardening.
# Usage: packaging_check.sh BUILD_DIR [hardened]   (hardened: the build took the distribution's
# hardening flags, so lintian -I must name none missing; sanitizer and Debug builds do not)
set -euo pipefail
source "$(dirname "$0")/lib.sh"

build=$1 hardened=${2:-hardened}
[[ -f "$build/CPackConfig.cmake" ]] || fail "no CPackConfig.cmake in $build"
for tool in cpack dpkg-deb dpkg desktop-file-validate appstreamcli lintian man; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done

out="$E2E_TMP/package"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$E2E_TMP/cpack.log" 2>&1 \
  || { cat "$E2E_TMP/cpack.log" >&2; fail "cpack failed"; }
shopt -s nullglob
debs=("$out"/vizora_*.deb)
shopt -u nullglob
[[ ${#debs[@]} -eq 1 ]] || { cat "$E2E_TMP/cpack.log" >&2; fail "expected one vizora_*.deb in $out"; }
deb=${debs[0]}
log "built $(basename "$deb")"

info=$(dpkg-deb -I "$deb")
field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Package)" == vizora ]] || fail "package name is '$(field Package)'"
[[ "$(field Section)" == video ]] || fail "section is '$(field Section)'"
# A maintainer a person can write to (lintian rejects addresses at localhost).
grep -Eq '^[^<>]+ <[^@<> ]+@[^@<> ]+\.[a-z]+>$' <<<"$(field Maintainer)" || fail "maintainer is '$(field Maintainer)'"
[[ -n "$(field Description)" ]] || fail "no description"
depends=$(field Depends)
log "Depends: $depends"
for dep in libqt6widgets6 libqt6gui6 libqt6core6 qt6-qpa-plugins libpulse0 \
           gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad \
           gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-pulseaudio; do
  grep -Eq "(^|, )$dep( |,|$)" <<<"$depends" || { echo "$info" >&2; fail "Depends lacks $dep"; }
done
# dpkg-shlibdeps found the linked libraries, so the C library is among them with a version.
grep -Eq "(^|, )libc6 \(>= " <<<"$depends" || fail "Depends carries no versioned libc6 (dpkg-shlibdeps not run?)"

contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/vizora \
            ./usr/bin/vizora-record \
            ./usr/share/man/man1/vizora-record.1.gz \
            ./usr/share/applications/cz.vizora.Vizora.desktop \
            ./usr/share/icons/hicolor/scalable/apps/cz.vizora.Vizora.svg \
            ./usr/share/metainfo/cz.vizora.Vizora.metainfo.xml \
            ./usr/share/doc/vizora/copyright \
            ./usr/share/doc/vizora/changelog.Debian.gz \
            ./usr/share/man/man1/vizora.1.gz; do
  grep -Fq " $path" <<<"$contents" || { echo "$contents" >&2; fail "package lacks $path"; }
done
if grep -Eq ' \./usr/(include|lib/.*\.a$)' <<<"$contents"; then
  fail "package carries development files"
fi

root="$E2E_TMP/root"
dpkg -x "$deb" "$root"
[[ -x "$root/usr/bin/vizora" ]] || fail "usr/bin/vizora is not executable"
file -b "$root/usr/bin/vizora" | grep -q ELF || fail "usr/bin/vizora is not an ELF program"
"$root/usr/bin/vizora-record" --version | grep -q '^vizora-record ' || fail "usr/bin/vizora-record --version does not answer"
# The manual pages format without a warning.
for page in vizora vizora-record; do
  man_warnings=$(zcat "$root/usr/share/man/man1/$page.1.gz" | groff -man -Tutf8 -ww -z 2>&1)
  [[ -z "$man_warnings" ]] || fail "the manual page of $page has mistakes: $man_warnings"
done
desktop-file-validate "$root/usr/share/applications/cz.vizora.Vizora.desktop"
grep -qx 'Exec=vizora' "$root/usr/share/applications/cz.vizora.Vizora.desktop" \
  || fail "the desktop entry does not start plain 'vizora'"
metainfo="$root/usr/share/metainfo/cz.vizora.Vizora.metainfo.xml"
appstreamcli validate --no-net --explain "$metainfo"
for binary in vizora vizora-record; do
  grep -Fq "<binary>$binary</binary>" "$metainfo" || fail "the metainfo does not provide $binary"
done
grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/cz.vizora.Vizora.svg" || fail "the icon is not SVG"
# Docks match the window to the entry by its X11 class: Qt's class is the application name.
grep -qx 'StartupWMClass=vizora' "$root/usr/share/applications/cz.vizora.Vizora.desktop" \
  || fail "the desktop entry carries no StartupWMClass=vizora"
# The changelog's first entry is this package's version.
version=$(field Version)
zcat "$root/usr/share/doc/vizora/changelog.Debian.gz" | head -n1 | grep -Fq "vizora ($version) " \
  || fail "changelog.Debian.gz does not start with version $version"
# The manual page renders without warnings and names what the program reads and writes.
manual=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/vizora.1.gz" 2>"$E2E_TMP/man.err")
[[ ! -s "$E2E_TMP/man.err" ]] || { cat "$E2E_TMP/man.err" >&2; fail "the manual page has warnings"; }
# Every file the program writes, its options, and where to read on.
for word in VIZORA_TEST_DEVICES XDG_RUNTIME_DIR capture.avi 'FilterGraph ADDRESS pid PID.dot' \
            'vizora/encoder-verdicts' --demo-if-no-camera --help --version 'SEE ALSO' 'vizora-record(1)'; do
  grep -Fq -- "$word" <<<"$manual" || fail "the manual page does not mention $word"
done
# One date for this version: the manual pages', the metainfo's release and the changelog's.
dates=$(for page in vizora vizora-record; do zcat "$root/usr/share/man/man1/$page.1.gz" | sed -n 's/^\.TH [^ ]* 1 "\([^"]*\)".*/\1/p'; done
        sed -n 's/.*<release version="[^"]*" date="\([^"]*\)".*/\1/p' "$metainfo"
        date -u -d "$(zcat "$root/usr/share/doc/vizora/changelog.Debian.gz" | sed -n 's/^ -- .*>  //p' | head -n1)" +%F)
[[ $(sort -u <<<"$dates" | wc -l) -eq 1 && $(wc -l <<<"$dates") -eq 4 ]] || fail "the dates disagree: $(tr '\n' ' ' <<<"$dates")"

# Errors and warnings fail; informational tags and the package's own overrides do not.
if ! lintian --fail-on error,warning "$deb" >"$E2E_TMP/lintian.log" 2>&1; then
  cat "$E2E_TMP/lintian.log" >&2
  fail "lintian reports errors or warnings"
fi
log "lintian: no errors or warnings"
# Built with the distribution's hardening flags: no informational tag says one is missing.
if [[ "$hardened" == hardened ]]; then
  lintian -I "$deb" >"$E2E_TMP/lintian-info.log" 2>&1 || true
  if grep -E 'hardening-' "$E2E_TMP/lintian-info.log" >&2; then
    fail "lintian -I reports missing hardening (configure the build where dpkg-buildflags is installed)"
  fi
  log "lintian -I: no hardening tag"
else
  log "a sanitizer or Debug build, without the distribution's hardening flags: hardening not checked"
fi
log "package contents and metadata are valid"
