# What a desktop install adds beside the program, and the Debian package of it all:
# `cpack -G DEB` in the build folder writes lumivane_<version>_<arch>.deb with the same files
# that `cmake --install` installs. Included after the program's own install rule.

# The day PROJECT_VERSION was released: the manual page, the AppStream release and the
# package's changelog carry it. Change it with the version.
set(LUMI_RELEASE_DATE 2026-12-15)
set(LUMI_APP_ID example.ardenholt.lumivane)
set(LUMI_PACKAGE lumivane)

execute_process(COMMAND date -u -R -d "${LUMI_RELEASE_DATE}"
                OUTPUT_VARIABLE LUMI_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

# PulseAudio's name for the monitor of the default output, which --input takes. The
# templates below are filled in with @ONLY, which would take the name for a variable and
# leave nothing; the page writes @LUMI_DEFAULT_MONITOR@ in its place.
set(LUMI_DEFAULT_MONITOR "@DEFAULT_MONITOR@")

set(_pkg ${CMAKE_BINARY_DIR}/packaging)
configure_file(packaging/metainfo.xml.in ${_pkg}/${LUMI_APP_ID}.metainfo.xml @ONLY)
configure_file(packaging/lumivane.1.in ${_pkg}/lumivane.1 @ONLY)
configure_file(packaging/changelog.in ${_pkg}/changelog @ONLY)
# Debian keeps manual pages and changelogs compressed at full strength and without a time
# stamp, so the same sources give the same bytes. Done whenever CMake runs, which it does
# again when a template above changes.
foreach(_f lumivane.1 changelog)
  execute_process(COMMAND gzip -9nc ${_f} WORKING_DIRECTORY ${_pkg} OUTPUT_FILE ${_pkg}/${_f}.gz
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
# The program's own name finds the same page.
file(CREATE_LINK lumivane.1.gz ${_pkg}/Lumivane.1.gz SYMBOLIC)
# The command named like the package. Settings follow the executable's own file, so the
# link shares them with Lumivane.
file(CREATE_LINK Lumivane ${_pkg}/lumivane SYMBOLIC)

install(FILES ${_pkg}/lumivane DESTINATION ${CMAKE_INSTALL_BINDIR})
# CPack strips the program with a plain `strip`; Debian's packages also drop the compilers'
# version notes, as dh_strip does.
install(
  CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(
    COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:lumivane>\"
    COMMAND_ERROR_IS_FATAL ANY)
endif()")
foreach(_size 16 32 48 64 128 256)
  install(FILES resources/icons/hicolor/${_size}x${_size}/apps/lumivane.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps)
endforeach()
install(FILES resources/icons/lumivane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${_pkg}/${LUMI_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_pkg}/lumivane.1.gz ${_pkg}/Lumivane.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${_pkg}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${LUMI_PACKAGE})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${LUMI_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Ardenholt)
set(CPACK_PACKAGE_CONTACT "Ardenholt <lumivane@ardenholt.example>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://www.ardenholt.example/lumivane)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Puts in the Installed-Size that dpkg would have counted.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebInstalledSize.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the libraries the program links (dpkg-shlibdeps): Qt, libpulse, X11
# FFTW's single precision library (libfftw3-single3, for correlation by frequency) and
# libebur128-1 (loudness). To build it takes libfftw3-dev and libebur128-dev besides, which
# scripts/install-deps.sh installs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The volume control that "Show > Volume controls..." raises, and Qt's Wayland plugin, with
# which the window is a native one in a Wayland session (without it, XWayland shows it).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pavucontrol, qt6-wayland")
# The synopsis, then the long description; an empty line starts a paragraph.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "stereo audio phase scope and level meter
Lumivane shows live stereo audio as an X-Y (phase) trace of the left channel
against the right, turned by 45 degrees so that a mono signal draws an upright
line, under an automatic gain control. Beside it a two-bar meter shows the
level of each channel in dB.

It records from the desktop's default input or any other capture input,
monitors of the outputs included, on PulseAudio or PipeWire, removes the DC
offset of each channel and remembers its colours for each user.")
include(CPack)
