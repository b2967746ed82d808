# SPDX-License-Identifier: MIT
# Cross-building for 64-bit ARM (Debian's arm64, as on a Raspberry Pi) from a Debian amd64
# machine: Debian's cross compiler, and the arm64 libraries installed beside the machine's own
# through dpkg's multiarch (in /usr/lib/aarch64-linux-gnu). scripts/arm64.sh uses it:
#   cmake -DCMAKE_TOOLCHAIN_FILE=this-file -DQT_HOST_PATH=/usr \
#         -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake ...
# (Qt's moc, rcc and uic are the build machine's, which QT_HOST_PATH names.)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(PANEL_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${PANEL_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${PANEL_CROSS_TRIPLET}-g++)
# Libraries and packages are searched in the multiarch folders of this architecture
# (/usr/lib/aarch64-linux-gnu and its cmake/), never in the build machine's; pkg-config reads
# the arm64 .pc files only.
set(CMAKE_LIBRARY_ARCHITECTURE ${PANEL_CROSS_TRIPLET})
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${PANEL_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
# ctest runs the arm64 programs through qemu-user, with this machine's file system as their
# root: the arm64 loader and libraries come from the multiarch packages.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
