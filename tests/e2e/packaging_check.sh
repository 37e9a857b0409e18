#!/usr/bin/env bash
# Builds the Debian package from the install rules and checks what it carries: the programs
# (vizora, and vizora-record with its manual page), the desktop entry, the icon and the
# AppStream metainfo (both validated as installed), the licence, and dependencies on the Qt 6
# runtime and the GStreamer plugins the pipelines load.
# Usage: packaging_check.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"

build=$1
[[ -f "$build/CPackConfig.cmake" ]] || fail "no CPackConfig.cmake in $build"
for tool in cpack dpkg-deb dpkg desktop-file-validate appstreamcli; do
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
[[ -n "$(field Maintainer)" ]] || fail "no maintainer"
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
            ./usr/share/doc/vizora/copyright; do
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
# The manual page formats without a warning.
man_warnings=$(zcat "$root/usr/share/man/man1/vizora-record.1.gz" | groff -man -Tutf8 -ww -z 2>&1)
[[ -z "$man_warnings" ]] || fail "the manual page of vizora-record has mistakes: $man_warnings"
desktop-file-validate "$root/usr/share/applications/cz.vizora.Vizora.desktop"
grep -qx 'Exec=vizora' "$root/usr/share/applications/cz.vizora.Vizora.desktop" \
  || fail "the desktop entry does not start plain 'vizora'"
appstreamcli validate --no-net --explain "$root/usr/share/metainfo/cz.vizora.Vizora.metainfo.xml"
grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/cz.vizora.Vizora.svg" || fail "the icon is not SVG"
log "package contents and metadata are valid"
