# The Debian package: `cpack -G DEB` in the build folder writes zeph_<version>_<arch>.deb.
# Installed under /usr: both programs, the menu entry and the icon in the hicolor theme, a manual
# page for each program and the bash completion of zephctl. The manual page and the completion of
# zephctl are written by zephctl itself from its table of commands, so they always match it.
include(GNUInstallDirs)

install(TARGETS zeph zephctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/app/zeph.desktop.in DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        RENAME zeph.desktop)
foreach(_size 16 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/src/core/icons/zeph-${_size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps RENAME zeph.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/src/core/icons/zeph.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(_pkg ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${_pkg}/changelog @ONLY)
add_custom_command(
  OUTPUT ${_pkg}/zephctl.1.gz ${_pkg}/zeph.1.gz ${_pkg}/zephctl ${_pkg}/changelog.gz
  COMMAND $<TARGET_FILE:zephctl> help --man > ${_pkg}/zephctl.1
  COMMAND $<TARGET_FILE:zephctl> help --bash-completion > ${_pkg}/zephctl
  COMMAND gzip -9nf ${_pkg}/zephctl.1
  COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/app/zeph.1 > ${_pkg}/zeph.1.gz
  COMMAND gzip -9nc ${_pkg}/changelog > ${_pkg}/changelog.gz
  DEPENDS zephctl ${CMAKE_SOURCE_DIR}/app/zeph.1 ${_pkg}/changelog
  COMMENT "Manual pages and bash completion")
add_custom_target(zeph_package_files ALL DEPENDS ${_pkg}/zephctl.1.gz ${_pkg}/zeph.1.gz ${_pkg}/zephctl
                                                 ${_pkg}/changelog.gz)
install(FILES ${_pkg}/zeph.1.gz ${_pkg}/zephctl.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_pkg}/zephctl DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${_pkg}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zeph)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "泽丰软件工作室 <support@zeph-soft.cn>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "equipment rental management by unit and set")
# The synopsis is the summary above; CPack indents these lines and writes the empty one as " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "ZEPH keeps the equipment register of a firm that rents out equipment unit by
unit or set by set: purchases, hand-outs and returns, repairs, monthly rent
accounting and its ledger, stock-taking, bookings and business charts. All
texts are in Simplified Chinese.

The package holds the desktop program zeph and the command-line companion
zephctl for administrators (backups, batch runs, exports).")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "http://www.zeph-soft.cn")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries come from the programs (dpkg-shlibdeps); what they load at run time is named here:
# Qt's Chinese texts, the window system's platform plugin, and the fonts behind 宋体, 黑体, 楷体.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, qt6-qpa-plugins, fonts-wqy-zenhei | fonts-arphic-uming")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-arphic-uming, fonts-arphic-ukai")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
