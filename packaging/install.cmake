# Install rules for the desktop integration files and the Debian package built from them.
# The programs themselves are installed by app/CMakeLists.txt (bin/vizora, bin/vizora-record).
include(GNUInstallDirs)

set(VIZORA_APP_ID cz.vizora.Vizora)
set(_pkg ${CMAKE_CURRENT_LIST_DIR})

install(FILES ${_pkg}/${VIZORA_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_pkg}/${VIZORA_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${_pkg}/${VIZORA_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# vizora-record's manual page, compressed as Debian's policy wants it.
set(_manpage ${CMAKE_BINARY_DIR}/vizora-record.1.gz)
add_custom_command(OUTPUT ${_manpage}
                   COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${_pkg}/vizora-record.1 ${_manpage}
                   DEPENDS ${_pkg}/vizora-record.1 VERBATIM)
add_custom_target(vizora_record_manpage ALL DEPENDS ${_manpage})
install(FILES ${_manpage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vizora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vizora developers")
set(CPACK_PACKAGE_CONTACT "Vizora developers <vizora@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Recorder for web cameras and TV capture cards")
set(CPACK_PACKAGE_DESCRIPTION
    "Vizora shows a live preview of a video capture device and records it, with or\n"
    "without the sound track, to an AVI file. The video and audio devices, their\n"
    "formats, the audio input line and the compressors are chosen in its one window,\n"
    "which also carries a TV tuner panel. The user interface is in Czech.\n"
    "vizora-record records the same devices from a terminal or a script, without a window.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_LIST_DIR}/../LICENSE)
set(CPACK_PACKAGE_INSTALL_DIRECTORY vizora)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vizora developers <vizora@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The linked libraries (Qt 6 Widgets, Gui and Core, GStreamer, libpulse) come with their versions
# from dpkg-shlibdeps; what is loaded at run time and never linked (Qt's platform plugins, the
# GStreamer plugins the pipelines use) is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-plugins-ugly, gstreamer1.0-libav, gstreamer1.0-pulseaudio")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-alsa")

include(CPack)
