# SPDX-License-Identifier: MIT
# Installing the panels as desktop programs, and the Debian package made from that install.
#
# Layout under the prefix: the programs in bin/, the port library in a folder of our own under the
# library folder (lib/puerto-paralelo, or lib/<triplet>/puerto-paralelo with the /usr prefix), where
# the programs find it through their run path and no other program sees it; for each panel, its
# menu entry in share/applications, its icons in the hicolor theme and its AppStream metadata in
# share/metainfo (panel_program(), cmake/PanelProgram.cmake); the README with the topics and
# screenshots of docs/, the licence and the changelog in share/doc/puerto-paralelo; the manual
# pages (docs/man) in share/man/man1.
#
# More to install: libraries and plugins of the port library go to PANEL_INSTALL_LIBDIR; a program
# is installed when its panel_executable() says INSTALL (the panels and parport).

# PANEL_PACKAGE_NAME, PANEL_INSTALL_LIBDIR and the programs' run path PANEL_INSTALL_RPATH are set
# in the top CMakeLists.txt, which lays out the build tree the same way.
set(PANEL_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PANEL_PACKAGE_NAME})

install(TARGETS inpout32 LIBRARY DESTINATION ${PANEL_INSTALL_LIBDIR})
# Beside the library, which starts it by that path: the port's keeper.
install(TARGETS inpout32_keeper RUNTIME DESTINATION ${PANEL_INSTALL_LIBDIR})
# /run/inpout32, where the port's users share its control register; made at every start.
install(FILES ${PANEL_PACKAGING_DIR}/tmpfiles/puerto-paralelo.conf DESTINATION lib/tmpfiles.d)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${PANEL_INSTALL_DOCDIR})
# The licence, in the machine-readable form Debian reads, and the package's history, compressed
# as Debian wants it (changelog.gz: the version has no Debian revision, a native package).
set(PANEL_MAINTAINER "Paneles del puerto paralelo <${PANEL_CONTACT_EMAIL}>")
configure_file(${PANEL_PACKAGING_DIR}/debian/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    COMMAND gzip -9nc changelog > changelog.gz
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/packaging
    DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PANEL_PACKAGING_DIR}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${PANEL_INSTALL_DOCDIR})
# The topics the README links to, with their pictures (the manual pages go to share/man).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${PANEL_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png" PATTERN "man" EXCLUDE)

# The Debian package: cpack -G DEB in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PANEL_PACKAGE_NAME})
set(CPACK_PACKAGE_CONTACT ${PANEL_MAINTAINER})
# Lines of at most 80 columns, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
    "Three small desktop control panels for the eight data lines of a PC parallel\n\
port: botones (a toggle button per line), datos (a typed byte written and read\n\
back) and efecto (a light chaser). They reach the real port or a simulated one\n\
through the port library libinpout32.so; the parport tool reads and writes its\n\
registers from a shell, and parport web serves the panels to a browser.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# dpkg-shlibdeps finds the Qt libraries the programs link (Qt HttpServer and WebSockets for
# parport-web); Qt loads its X11 platform
# plugin at run time, so that package is named here, and passwd, whose groupadd the postinst runs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, passwd")
# Qt's Wayland platform, which a Wayland desktop then gives the programs in place of X11 through
# XWayland (docs/installing.md says why).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
# Our own postrm too: CPack's own would call ldconfig for a library in a folder ld.so never reads.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PANEL_PACKAGING_DIR}/debian/postinst
    ${PANEL_PACKAGING_DIR}/debian/postrm)
# Shipped with the modes Debian's policy gives them (0755 for the scripts), not with the source
# files' own: a tree checked out or unpacked under umask 002 has them group-writable.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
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
