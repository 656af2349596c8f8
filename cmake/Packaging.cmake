# Install rules and the Debian package of a station (scripts/package builds it):
#   /usr/bin                      vrt900, vrt900-guard, vrt900-station, vrt900-demo
#   /usr/lib/vrt900/sim           vrt900-sim and our libtiepie.so, off the system library path so
#                                 a station's own instrument library is never shadowed
#   /usr/share/vrt900/Resource    the language files, copied into each new station
#   /usr/share/applications, /usr/share/icons/hicolor, /usr/share/man/man1, /usr/share/doc/vrt900
#   /usr/share/polkit-1/rules.d   the rule that lets the group vrt900-rt (made by postinst) ask
#                                 RealtimeKit for the acquisition thread's real-time priority
include(GNUInstallDirs)

set(VRT_MAINTAINER "talvek elektronik <service@talvek.example>")
set(VRT_PKG_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(VRT_PKG_OUT ${PROJECT_BINARY_DIR}/packaging)
# A package's private files lie under /usr/lib/<package>, never in the multiarch folder.
set(VRT_SIM_INSTALL_DIR lib/vrt900/sim)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

find_program(VRT_GZIP gzip REQUIRED)
find_program(VRT_RSVG rsvg-convert)

# Compressed documentation, reproducible (no name, no time stamp).
function(vrt_gzip_file out in)
  add_custom_command(OUTPUT ${out}
    COMMAND ${VRT_GZIP} -9nc ${in} > ${out}
    DEPENDS ${in} VERBATIM)
endfunction()

configure_file(${VRT_PKG_DIR}/vrt900.1 ${VRT_PKG_OUT}/vrt900.1 @ONLY)
configure_file(${VRT_PKG_DIR}/changelog.in ${VRT_PKG_OUT}/changelog @ONLY)
set(_docs)
foreach(_page vrt900 vrt900-station vrt900-demo vrt900-guard)
  if(_page STREQUAL vrt900)
    set(_src ${VRT_PKG_OUT}/vrt900.1)
  else()
    set(_src ${VRT_PKG_DIR}/${_page}.1)
  endif()
  vrt_gzip_file(${VRT_PKG_OUT}/${_page}.1.gz ${_src})
  list(APPEND _docs ${VRT_PKG_OUT}/${_page}.1.gz)
endforeach()
vrt_gzip_file(${VRT_PKG_OUT}/changelog.gz ${VRT_PKG_OUT}/changelog)
list(APPEND _docs ${VRT_PKG_OUT}/changelog.gz)

set(VRT_ICON_SIZES 16 24 32 48 64 128 256)
set(_icons)
if(VRT_RSVG)
  foreach(_size ${VRT_ICON_SIZES})
    set(_png ${VRT_PKG_OUT}/icons/${_size}/vrt900.png)
    add_custom_command(OUTPUT ${_png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${VRT_PKG_OUT}/icons/${_size}
      COMMAND ${VRT_RSVG} -w ${_size} -h ${_size} -o ${_png} ${VRT_PKG_DIR}/vrt900.svg
      DEPENDS ${VRT_PKG_DIR}/vrt900.svg VERBATIM)
    list(APPEND _icons ${_png})
    install(FILES ${_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps)
  endforeach()
else()
  message(WARNING "rsvg-convert not found (package librsvg2-bin): the PNG icons are left out")
endif()
add_custom_target(vrt_packaging_files ALL DEPENDS ${_docs} ${_icons})

install(TARGETS vrt900 vrt900-guard RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${VRT_PKG_DIR}/vrt900-station ${VRT_PKG_DIR}/vrt900-demo
        DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET vrt900-sim AND TARGET tiepie)
  install(TARGETS vrt900-sim RUNTIME DESTINATION ${VRT_SIM_INSTALL_DIR})
  install(TARGETS tiepie LIBRARY DESTINATION ${VRT_SIM_INSTALL_DIR} NAMELINK_SKIP)
endif()
# Language files come from the lang/ folder when the tree has one.
file(GLOB VRT_LANGUAGE_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/lang/*.lng)
if(VRT_LANGUAGE_FILES)
  install(FILES ${VRT_LANGUAGE_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/vrt900/Resource)
else()
  install(DIRECTORY DESTINATION ${CMAKE_INSTALL_DATADIR}/vrt900/Resource)
endif()
install(FILES ${VRT_PKG_DIR}/vrt900-demo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VRT_PKG_DIR}/vrt900.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${VRT_PKG_OUT}/vrt900.1.gz ${VRT_PKG_OUT}/vrt900-station.1.gz
              ${VRT_PKG_OUT}/vrt900-demo.1.gz ${VRT_PKG_OUT}/vrt900-guard.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${VRT_PKG_DIR}/copyright ${VRT_PKG_OUT}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vrt900)
install(FILES ${VRT_PKG_DIR}/vrt900-realtime.rules
        DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/rules.d RENAME 60-vrt900-realtime.rules)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vrt900)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "talvek elektronik")
set(CPACK_PACKAGE_CONTACT ${VRT_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "operating program of the VRT 900 test station")
set(CPACK_PACKAGE_DESCRIPTION
    "The VRT 900 characteristic-curve test station program: it commands the
high-voltage test unit and reads the operator panel over serial lines, reads
the USB oscilloscope through its instrument library, draws each record live,
builds the characteristic curve, stops the unit at a limit violation and
stores a series as spreadsheet, curve file, CSV and pictures. vrt900-station
sets up a station folder; vrt900-demo runs the program against the station
simulator shipped in /usr/lib/vrt900/sim.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VRT_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds what the programs link (Qt, HDF5, libmodbus5 for the handler's I/O module
# and the simulator's, zlib, ...); packaging/check-package checks them. These are loaded at run
# time or run as commands. Python for the two commands; RealtimeKit (with polkit and the system
# bus it needs) for the acquisition thread's real-time priority as a normal user; addgroup for
# postinst; Qt's SQLite driver for the default results database (a plugin, so no linked library
# names it); Qt's own translations, because a German program shows Qt's standard buttons and
# file dialogs in English without them. The PostgreSQL driver only for a shared results server,
# Xvfb only for the demo without a display.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "python3, rtkit, polkitd, adduser, libqt6sql6-sqlite, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${VRT_PKG_DIR}/postinst)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6sql6-psql, xvfb, socat, xdg-user-dirs")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "imagemagick")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
