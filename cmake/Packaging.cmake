# Linux desktop integration (desktop entry, hicolor icons, AppStream metadata) and the Debian
# package that carries them with the program. scripts/package builds the package.
include(GNUInstallDirs)

set(SELVARO_PACKAGE_CONTACT "Selvaro BV <desktop@selvaro.be>"
    CACHE STRING "Maintainer of the Debian package: name <address>")

# The desktop entry and the metadata carry the build's names; XML takes escaped text.
set(linux_dir ${PROJECT_SOURCE_DIR}/packaging/linux)
set(out_dir ${PROJECT_BINARY_DIR}/packaging)
string(REPLACE "&" "&amp;" SELVARO_XML_COMPANY "${SELVARO_COMPANY}")
string(REPLACE "<" "&lt;" SELVARO_XML_COMPANY "${SELVARO_XML_COMPANY}")
set(SELVARO_DESKTOP_FILE ${out_dir}/${SELVARO_DESKTOP_ENTRY}.desktop)
set(SELVARO_METAINFO_FILE ${out_dir}/${SELVARO_IDENTIFIER}.metainfo.xml)
configure_file(${linux_dir}/desktop-entry.desktop.in ${SELVARO_DESKTOP_FILE} @ONLY)
configure_file(${linux_dir}/metainfo.xml.in ${SELVARO_METAINFO_FILE} @ONLY)
configure_file(${linux_dir}/copyright.in ${out_dir}/copyright @ONLY)

install(FILES ${SELVARO_DESKTOP_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT desktop_integration)
install(FILES ${SELVARO_METAINFO_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        COMPONENT desktop_integration)
foreach(size IN ITEMS 16 24 32 48 64 128 256)
  install(FILES ${linux_dir}/hicolor/${size}x${size}/apps/selvaro-desktop.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${SELVARO_DESKTOP_ENTRY}.png COMPONENT desktop_integration)
endforeach()
install(FILES ${linux_dir}/hicolor/scalable/apps/selvaro-desktop.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${SELVARO_DESKTOP_ENTRY}.svg COMPONENT desktop_integration)
install(FILES ${out_dir}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/selvaro-desktop
        COMPONENT desktop_integration)

# The Debian package: one package with everything installed, stripped, its Depends worked out
# by dpkg-shlibdeps from the libraries the program links.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME selvaro-desktop)
set(CPACK_PACKAGE_VENDOR "${SELVARO_COMPANY}")
set(CPACK_PACKAGE_CONTACT "${SELVARO_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of the Selvaro invoicing platform")
set(CPACK_PACKAGE_DESCRIPTION
    "Shows the Selvaro web application in a window of its own, with a tray icon, desktop\n"
    "notifications and downloads saved in the Downloads folder.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${SELVARO_WEB_HOST}/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Spelling is checked with the dictionaries of Belgium's languages and English when present.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hunspell-nl, hunspell-fr, hunspell-de-de, hunspell-en-us")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR})
include(CPack)

# The package's own checks, in the packaging build (scripts/package, then ctest -L package):
# they read the .deb that cpack wrote there.
option(SELVARO_PACKAGE_CHECKS "Add the checks of the built Debian package to CTest" OFF)
if(SELVARO_PACKAGE_CHECKS)
  enable_testing()
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(deb ${PROJECT_BINARY_DIR}/selvaro-desktop_${PROJECT_VERSION}_${arch}.deb)
  add_test(NAME Package.UnpacksWithItsFilesDependsAndValidDesktopFiles
           COMMAND ${CMAKE_COMMAND} -DDEB=${deb} -DVERSION=${PROJECT_VERSION}
                   -DARCH=${arch} -DDESKTOP_ENTRY=${SELVARO_DESKTOP_ENTRY} -DIDENTIFIER=${SELVARO_IDENTIFIER}
                   -DPAGE_LINK=${SELVARO_PAGE_LINK_INSTALL_DIR}/libselvaro-page-link.so
                   -DSCRATCH=${PROJECT_BINARY_DIR}/package-root
                   -P ${PROJECT_SOURCE_DIR}/tests/package/check_deb.cmake)
  set_tests_properties(Package.UnpacksWithItsFilesDependsAndValidDesktopFiles
                       PROPERTIES LABELS package)
endif()
