# make install (cmake --install) and the Debian package (cpack): the layout
# of the top CMakeLists (RV_INSTALL_PROGRAM_DIR, RV_INSTALL_DATA_DIR), the
# desktop's entry, icons, AppStream data, the man page and the package's
# documents. Everything is made by the target `program`.
set(rv_desktop_in ${CMAKE_SOURCE_DIR}/app/data/desktop)
set(rv_desktop ${CMAKE_BINARY_DIR}/desktop)
set(RV_APPSTREAM_ID example.ravensight.Ravensight)

configure_file(${rv_desktop_in}/ravensight.metainfo.xml.in ${rv_desktop}/${RV_APPSTREAM_ID}.metainfo.xml @ONLY)
configure_file(${rv_desktop_in}/ravensight.1.in ${rv_desktop}/ravensight.1 @ONLY)
configure_file(${rv_desktop_in}/changelog.in ${rv_desktop}/changelog @ONLY)
string(SUBSTRING ${RV_RELEASE_DATE} 0 4 RV_RELEASE_YEAR)
configure_file(${rv_desktop_in}/copyright.in ${rv_desktop}/copyright @ONLY)
# Debian's manual pages and changelogs are compressed, and alike at every build.
set(rv_compressed "")
foreach(name ravensight.1 changelog)
  add_custom_command(OUTPUT ${rv_desktop}/${name}.gz
    COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${rv_desktop}/${name} ${rv_desktop}/${name}.gz
    DEPENDS ${rv_desktop}/${name} VERBATIM)
  list(APPEND rv_compressed ${rv_desktop}/${name}.gz)
endforeach()
# The icon theme's sizes.
set(rv_icon_sizes 16 22 24 32 48 64 128 256)
set(rv_icons "")
foreach(size ${rv_icon_sizes})
  list(APPEND rv_icons ${rv_desktop}/hicolor/${size}x${size}/apps/ravensight.png)
endforeach()
add_custom_command(OUTPUT ${rv_icons}
  COMMAND rvappicon ${CMAKE_SOURCE_DIR}/app/data/ravensight.png ravensight ${rv_desktop}/hicolor ${rv_icon_sizes}
  DEPENDS rvappicon ${CMAKE_SOURCE_DIR}/app/data/ravensight.png
  COMMENT "The program's icon in the hicolor theme")
# bin/ravensight, what a user runs: a relative link to the program.
file(RELATIVE_PATH rv_link_target ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${RV_INSTALL_PROGRAM_DIR}/ravensight)
file(MAKE_DIRECTORY ${rv_desktop}/bin)
file(CREATE_LINK ${rv_link_target} ${rv_desktop}/bin/ravensight SYMBOLIC)
add_custom_target(rv_desktop_files ALL DEPENDS ${rv_compressed} ${rv_icons})
add_dependencies(program rv_desktop_files)

get_property(rv_plugins GLOBAL PROPERTY RV_PROGRAM_PLUGINS)
install(TARGETS ravensight rvplugcheck RUNTIME DESTINATION ${RV_INSTALL_PROGRAM_DIR})
install(TARGETS RVServices nodestore LIBRARY DESTINATION ${RV_INSTALL_PROGRAM_DIR})
install(TARGETS ${rv_plugins} LIBRARY DESTINATION ${RV_INSTALL_PROGRAM_DIR}/plugins)
install(DIRECTORY ${RV_BIN_DIR}/help ${RV_BIN_DIR}/icons DESTINATION ${RV_INSTALL_DATA_DIR})
install(FILES ${rv_desktop}/bin/ravensight DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${rv_desktop_in}/ravensight.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${rv_desktop}/${RV_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${rv_desktop}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${rv_desktop}/ravensight.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${rv_desktop}/copyright ${rv_desktop}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ravensight)
# The developer's tool only when asked for: cmake --install build --component rvprobe
install(TARGETS rvprobe RUNTIME DESTINATION ${RV_INSTALL_PROGRAM_DIR} COMPONENT rvprobe EXCLUDE_FROM_ALL)

# The Debian package: cpack in the build folder (make package).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ravensight)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quillfeather)
set(CPACK_PACKAGE_CONTACT "Quillfeather <maintainers@ravensight.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "monitor for game servers and network services")
set(CPACK_PACKAGE_DESCRIPTION "Ravensight keeps a list of servers and queries them on a timer through
protocol plug-ins (game query protocols over UDP and TCP, a POP3 mailbox
check, ICMP echo). It shows their status, players and rules, keeps tray
icons, raises alerts by sound, e-mail and tray icon, writes web pages from
templates, joins a server with its game and opens remote consoles.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://ravensight.example/)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
# Debian's packages carry no debug information (the build keeps it).
set(CPACK_STRIP_FILES ON)
# The libraries the binaries link (RavensightPackageDepends.cmake, as cpack
# starts), and what the program starts: the opener of its help and pages,
# the help's commands (sqlite3), a player for sounds; Qt's platform plug-ins
# (its windows: only recommended by Qt's libraries) and SASL's (the mail
# alerts' logins).
set(CPACK_RV_DEPENDS "qt6-qpa-plugins, xdg-utils, sqlite3")
set(CPACK_RV_BIN_DIR ${RV_BIN_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/RavensightPackageDepends.cmake)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "alsa-utils | pulseaudio-utils, libsasl2-modules")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
