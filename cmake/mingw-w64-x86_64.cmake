# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-build for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64-posix).
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Programs are linked statically, so they run without MinGW's DLLs, under
# Wine as well as on Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORVEL_MINGW_TRIPLE x86_64-w64-mingw32)
# The posix thread model: std::thread and std::mutex work.
set(CMAKE_C_COMPILER ${QUORVEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVEL_MINGW_TRIPLE}-windres)

# Libraries and packages come from the target's tree only, never from the
# build machine (a Linux Qt must not be taken for a Windows one).
set(CMAKE_FIND_ROOT_PATH /usr/${QUORVEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A Qt built for the target (see scripts/find-qt-windows) is one more root:
# QUORVEL_QT_WINDOWS_PREFIX names its folder. A -D of CMAKE_FIND_ROOT_PATH
# would be overwritten above, and try_compile projects need it passed on.
if(NOT QUORVEL_QT_WINDOWS_PREFIX AND DEFINED ENV{QUORVEL_QT_WINDOWS_PREFIX})
    set(QUORVEL_QT_WINDOWS_PREFIX "$ENV{QUORVEL_QT_WINDOWS_PREFIX}")
endif()
if(QUORVEL_QT_WINDOWS_PREFIX)
    list(APPEND CMAKE_FIND_ROOT_PATH "${QUORVEL_QT_WINDOWS_PREFIX}")
    list(APPEND CMAKE_PREFIX_PATH "${QUORVEL_QT_WINDOWS_PREFIX}")
    # Qt's own tools (moc, rcc, uic) are the build machine's, of the same version.
    set(QT_HOST_PATH /usr)
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVEL_QT_WINDOWS_PREFIX)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
