# What the Debian package installs, and the package itself: `cpack -G DEB` in the build folder
# makes sorvana_<version>_amd64.deb with its dependencies computed from the binaries.
set(SORVANA_APP_ID org.sorvana.Sorvana)
set(PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
include(GNUInstallDirs)

install(TARGETS sorvana sorvana-analyze RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Icons (the PNGs are rendered from the SVG by sorvana-render-icons and committed), the desktop
# entry and the AppStream metadata, all under the one application id.
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/app/resources/icons/sorvana-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME sorvana.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/app/resources/icons/sorvana.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PACKAGING_DIR}/${SORVANA_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${PACKAGING_DIR}/${SORVANA_APP_ID}.metainfo.xml.in
  ${PACKAGING_OUT}/${SORVANA_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PACKAGING_OUT}/${SORVANA_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Man pages and the changelog, compressed as Debian wants them (gzip -9n: no name, no time).
set(compressed "")
foreach(page sorvana.1 sorvana-analyze.1 changelog)
  configure_file(${PACKAGING_DIR}/${page}.in ${PACKAGING_OUT}/${page} @ONLY)
  add_custom_command(OUTPUT ${PACKAGING_OUT}/${page}.gz
    COMMAND gzip -9nc ${PACKAGING_OUT}/${page} > ${PACKAGING_OUT}/${page}.gz
    DEPENDS ${PACKAGING_OUT}/${page} VERBATIM)
  list(APPEND compressed ${PACKAGING_OUT}/${page}.gz)
endforeach()
add_custom_target(sorvana_package_files ALL DEPENDS ${compressed})
install(FILES ${PACKAGING_OUT}/sorvana.1.gz ${PACKAGING_OUT}/sorvana-analyze.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PACKAGING_DIR}/copyright ${PACKAGING_OUT}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/sorvana)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sorvana)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_CONTACT "Sorvana developers <developers@sorvana.org>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not libraries, so not found by shlibdeps: an audio server speaking the PulseAudio protocol,
# a Japanese font for the interface's texts and Qt's own translations (its file dialogs in
# Japanese).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "pulseaudio | pipewire-pulse, fonts-ipafont-gothic | fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://sorvana.org/)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live pitch and rhythm display for singers and players")
# The synopsis line comes from the summary; CPack indents these lines and marks the blank one.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Sorvana listens to a microphone and shows, as you sing or play, the pitch as a
curve over the note lines of a chosen key and the rhythm as a level bar for
every 10 ms over a beat grid, with a metronome click in step with that grid.
It records, plays back, saves WAV files, opens audio files of any common
format and proposes tempi from what was played.

sorvana-analyze gives the same analysis as CSV on the command line.")
include(CPack)

# The package checks (lintian, desktop-file-validate, appstreamcli, apt-get --simulate) on the
# package built from this build folder; skipped, saying why, where the tools are missing.
if(NOT SORVANA_SANITIZE)
  add_test(NAME package_check
    COMMAND ${PACKAGING_DIR}/check-package.sh ${CMAKE_BINARY_DIR} ${PACKAGING_DIR})
  set_tests_properties(package_check PROPERTIES LABELS package TIMEOUT 600
    SKIP_RETURN_CODE 77)
endif()
