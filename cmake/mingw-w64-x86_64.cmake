# SPDX-License-Identifier: MIT
# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 compilers. The
# posix thread model is needed: Qt 6 uses std::thread and std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUILLABEE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUILLABEE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILLABEE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILLABEE_MINGW_TRIPLE}-windres)

# Libraries, headers and CMake packages come from the target's own tree and
# from the prefixes on CMAKE_PREFIX_PATH (the cross-built Qt, libsodium and
# SQLite), never from the host; programs come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${QUILLABEE_MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
