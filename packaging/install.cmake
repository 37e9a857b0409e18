# Install rules for the desktop integration files and the Debian package built from them.
# The programs themselves are installed by app/CMakeLists.txt (bin/vizora, bin/vizora-record).
include(GNUInstallDirs)

set(VIZORA_APP_ID cz.vizora.Vizora)
set(_pkg ${CMAKE_CURRENT_LIST_DIR})
set(_out ${CMAKE_BINARY_DIR}/packaging)

# The package's maintainer, "Name <address>": whoever builds and hands out the package sets it.
set(VIZORA_MAINTAINER "The Vizora developers <dev@vizora.cz>" CACHE STRING
    "Maintainer of the Debian package, as Name <address>")
# Packaging revision of this version: the package is vizora_<version>-<revision>.
set(VIZORA_DEBIAN_REVISION 1 CACHE STRING "Debian revision of the package")
set(VIZORA_DEBIAN_VERSION ${PROJECT_VERSION}-${VIZORA_DEBIAN_REVISION})
# The date of this version, the one date the manual pages, the metainfo and the changelog carry
# (the changelog in its own form, weekday included).
set(VIZORA_RELEASE_DATE 2026-12-24)
set(VIZORA_RELEASE_DATE_CHANGELOG "Thu, 24 Dec 2026 12:00:00 +0100")

install(FILES ${_pkg}/${VIZORA_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_pkg}/${VIZORA_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
configure_file(${_pkg}/${VIZORA_APP_ID}.metainfo.xml.in ${_out}/${VIZORA_APP_ID}.metainfo.xml @ONLY)
install(FILES ${_out}/${VIZORA_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../docs/test-devices.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The copyright file in Debian's machine-readable form, the MIT licence text from LICENSE.
file(READ ${CMAKE_CURRENT_LIST_DIR}/../LICENSE _licence)
string(REGEX REPLACE "^MIT License\n\n(Copyright[^\n]*\n\n)?" "" _licence "${_licence}")
string(STRIP "${_licence}" _licence)
string(REGEX REPLACE "\n\n" "\n.\n" _licence "${_licence}")
string(REPLACE "\n" "\n " VIZORA_LICENSE_TEXT " ${_licence}")
configure_file(${_pkg}/copyright.in ${_out}/copyright @ONLY)
install(FILES ${_out}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The manual page and the package's changelog, compressed as Debian wants them (gzip -9n: no
# name or time stamp inside, so the package is reproducible).
configure_file(${_pkg}/vizora.1.in ${_out}/vizora.1 @ONLY)
configure_file(${_pkg}/vizora-record.1.in ${_out}/vizora-record.1 @ONLY)
configure_file(${_pkg}/changelog.Debian.in ${_out}/changelog.Debian @ONLY)
find_program(VIZORA_GZIP gzip REQUIRED)
set(_compressed)
foreach(_pair "${_out}/vizora.1|vizora.1.gz" "${_out}/vizora-record.1|vizora-record.1.gz" "${_out}/changelog.Debian|changelog.Debian.gz")
  string(REPLACE "|" ";" _pair "${_pair}")
  list(GET _pair 0 _from)
  list(GET _pair 1 _to)
  add_custom_command(OUTPUT ${_out}/${_to}
                     COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" ${VIZORA_GZIP} ${_from} ${_out}/${_to}
                     DEPENDS ${_from} VERBATIM)
  list(APPEND _compressed ${_out}/${_to})
endforeach()
add_custom_target(vizora_docs ALL DEPENDS ${_compressed})
install(FILES ${_out}/vizora.1.gz ${_out}/vizora-record.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_out}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${_pkg}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME vizora)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vizora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vizora developers")
set(CPACK_PACKAGE_CONTACT "${VIZORA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Recorder for web cameras and TV capture cards")
set(CPACK_PACKAGE_DESCRIPTION
    "Vizora shows a live preview of a video capture device and records it, with or\n"
    "without the sound track, to an AVI file. The video and audio devices, their\n"
    "formats, the audio input line and the compressors are chosen in its one window,\n"
    "which also carries a TV tuner panel. The user interface is in Czech.\n"
    "vizora-record records the same devices from a terminal or a script,\n"
    "without a window.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_LIST_DIR}/../LICENSE)
set(CPACK_PACKAGE_INSTALL_DIRECTORY vizora)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VIZORA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VIZORA_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The linked libraries (Qt 6 Widgets, Gui and Core, GStreamer, libpulse, libjpeg) come with their versions
# from dpkg-shlibdeps; what is loaded at run time and never linked (Qt's platform plugins, the
# GStreamer plugins the pipelines use) is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-plugins-ugly, gstreamer1.0-libav, gstreamer1.0-pulseaudio")
# Qt's Czech texts for its own dialogs and buttons; without them they are English. On X11 the
# preview is drawn by ximagesink (gstreamer1.0-x); without it the window paints it itself.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-alsa, gstreamer1.0-x, qt6-translations-l10n")

include(CPack)
