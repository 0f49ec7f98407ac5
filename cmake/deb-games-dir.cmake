# SPDX-License-Identifier: MIT
# Run by CPack after it has installed into its staging folder: in the Debian
# package the game's program goes to /usr/games (Debian Policy 11.11, and
# lintian refuses a package of section games without it), while
# `cmake --install` keeps it in bin/, which is on the user's PATH.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
# Each package has a staging folder of its own, named after its component.
set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/game/usr")
if(NOT EXISTS "${usr}/bin/quillabee")
    message(FATAL_ERROR "deb-games-dir: no ${usr}/bin/quillabee to move")
endif()
file(MAKE_DIRECTORY "${usr}/games")
file(RENAME "${usr}/bin/quillabee" "${usr}/games/quillabee")
file(GLOB left "${usr}/bin/*")
if(NOT left)
    file(REMOVE_RECURSE "${usr}/bin")
endif()
