# SPDX-License-Identifier: MIT
# Cross-building for 64-bit Windows from Debian with MinGW-w64, posix-threads variant (the
# threading model the cross Qt was built with): cmake -DCMAKE_TOOLCHAIN_FILE=this-file ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PANEL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PANEL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PANEL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PANEL_MINGW_TRIPLET}-windres)
set(CMAKE_AR /usr/bin/${PANEL_MINGW_TRIPLET}-ar)
set(CMAKE_RANLIB /usr/bin/${PANEL_MINGW_TRIPLET}-ranlib)
set(CMAKE_STRIP /usr/bin/${PANEL_MINGW_TRIPLET}-strip)
# Libraries and packages come from the MinGW tree and the cross Qt (CMAKE_PREFIX_PATH); programs
# (moc, rcc, uic) from the build machine, which QT_HOST_PATH names.
set(CMAKE_FIND_ROOT_PATH /usr/${PANEL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The cross Qt named by CMAKE_PREFIX_PATH lies outside the MinGW tree: search it too.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
