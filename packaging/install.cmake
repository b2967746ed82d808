# Installing the panels as desktop programs, and the Debian package made from that install.
#
# Layout under the prefix: the programs in bin/, the port library in a folder of our own under the
# library folder (lib/puerto-paralelo, or lib/<triplet>/puerto-paralelo with the /usr prefix), where
# the programs find it through their run path and no other program sees it; for each program with
# a menu entry in packaging/desktop, that entry in share/applications and its icons in the hicolor
# theme; the README with its screenshots in share/doc/puerto-paralelo.
#
# More to install: libraries and plugins of the port library go to PANEL_INSTALL_LIBDIR; a program
# that panel_executable() declares is installed when it has a menu entry or is named a tool below.

# PANEL_PACKAGE_NAME, PANEL_INSTALL_LIBDIR and the programs' run path PANEL_INSTALL_RPATH are set
# in the top CMakeLists.txt, which lays out the build tree the same way.
set(PANEL_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PANEL_PACKAGE_NAME})

install(TARGETS inpout32 LIBRARY DESTINATION ${PANEL_INSTALL_LIBDIR})
# /run/inpout32, where the port's users share its control register; made at every start.
install(FILES ${PANEL_PACKAGING_DIR}/tmpfiles/puerto-paralelo.conf DESTINATION lib/tmpfiles.d)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${PANEL_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${PANEL_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.png")

# The Debian package: cpack -G DEB in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PANEL_PACKAGE_NAME})
set(CPACK_PACKAGE_CONTACT "Paneles del puerto paralelo <${PANEL_CONTACT_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION
    "Three small desktop control panels for the eight data lines of a PC parallel port: botones \
(a toggle button per line), datos (a typed byte written and read back) and efecto (a light \
chaser). They reach the real port or a simulated one through the port library libinpout32.so.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# dpkg-shlibdeps finds the Qt libraries the programs link; Qt loads its X11 platform plugin at run
# time, so that package is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PANEL_PACKAGING_DIR}/debian/postinst)
# The package's architecture is the programs' own. CPack takes the build machine's; a cross build
# (packaging/arm64) names its target's instead, as dpkg calls the compiler's triplet (arm64 for
# aarch64-linux-gnu). dpkg-shlibdeps then reads the symbols files of that architecture's libraries,
# installed beside the build machine's own.
if(CMAKE_CROSSCOMPILING)
    find_program(PANEL_DPKG_ARCHITECTURE dpkg-architecture)
    if(PANEL_DPKG_ARCHITECTURE)
        execute_process(
            COMMAND ${PANEL_DPKG_ARCHITECTURE} -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
            OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
            ERROR_QUIET)
    endif()
    if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
        message(WARNING "no Debian architecture for ${CMAKE_LIBRARY_ARCHITECTURE} "
                        "(dpkg-architecture, from dpkg-dev): cpack -G DEB would name the "
                        "build machine's")
    endif()
endif()
include(CPack)
