# SPDX-License-Identifier: MIT
# The packages a user installs: `cpack -G DEB` in a Linux build makes
# quillabee_<version>_<arch>.deb, the game (install component "game"), and
# quillabee-account-server_<version>_<arch>.deb, the server ("server"); in
# the windows build, cpack makes the
# installer Quillabee-<version>-win64.exe and the same folder as a portable
# .zip. Both hold what `cmake --install` installs, stripped.
set(CPACK_PACKAGE_NAME quillabee)
set(CPACK_PACKAGE_VENDOR "The Quillabee developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${QUILLABEE_MAINTAINER}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Quillabee)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Whatever the umask of the machine that builds them.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
    set(CPACK_GENERATOR NSIS ZIP)
    set(CPACK_PACKAGE_FILE_NAME Quillabee-${PROJECT_VERSION}-win64)
    set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Quillabee)
    # A 64-bit installer: it runs where the game runs, installs into the
    # 64-bit Program Files and writes the 64-bit registry view.
    set(CPACK_NSIS_EXECUTABLE ${PROJECT_SOURCE_DIR}/cmake/makensis-amd64)
    set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
    set(CPACK_NSIS_PACKAGE_NAME Quillabee)
    set(CPACK_NSIS_DISPLAY_NAME Quillabee)
    set(icon ${PROJECT_SOURCE_DIR}/assets/icons/quillabee.ico)
    set(CPACK_NSIS_MUI_ICON ${icon})
    set(CPACK_NSIS_MUI_UNIICON ${icon})
    # Add/Remove Programs shows the icon inside quillabee.exe.
    set(CPACK_NSIS_INSTALLED_ICON_NAME quillabee.exe)
    # One Start-menu shortcut, "Quillabee", to the program at the top of the
    # folder; it shows the program's own icon.
    set(CPACK_PACKAGE_EXECUTABLES quillabee Quillabee)
    set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
    set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
    set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    # <package>_<version>_<architecture>.deb; no Debian revision, as the
    # package is made from our own sources (native).
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUILLABEE_MAINTAINER}")
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    # Each package's description begins with a synopsis of its own. CPack
    # puts the project's summary before it unless that is CPack's default.
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
    set(CPACK_COMPONENTS_ALL game)
    set(CPACK_DEBIAN_GAME_PACKAGE_NAME quillabee)
    set(CPACK_DEBIAN_GAME_PACKAGE_SECTION games)
    # Qt finds its platform plugin for X11 and Wayland in these, which no
    # library of ours links.
    set(CPACK_DEBIAN_GAME_PACKAGE_DEPENDS "qt6-qpa-plugins")
    set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb-games-dir.cmake)
    set(CPACK_DEBIAN_GAME_DESCRIPTION "${PROJECT_DESCRIPTION}
Quillabee is a small game about self-care. You look after Roduraz, a fox,
by doing everyday tasks such as going for a walk or drinking a glass of
water. Every task you mark as done pays coins and cheers the fox up, and
its happiness drains a little over time. Coins buy a top hat, shoes and a
birthday hat for the fox to wear.")
    if(TARGET quillabee-account-server)
        list(APPEND CPACK_COMPONENTS_ALL server)
        set(CPACK_DEBIAN_SERVER_PACKAGE_NAME quillabee-account-server)
        set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
        # The unit's reload sends SIGHUP with /bin/kill.
        set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "procps")
        set(CPACK_DEBIAN_SERVER_DESCRIPTION "Account server for the Quillabee game
The account server keeps Quillabee's accounts in one place, so that the same
address and password work in the game on every computer pointed at it. It
answers the game over HTTPS, hashes passwords with Argon2id within a memory
budget, and slows down guessing. A hardened systemd unit runs it as a user
of its own on a read-only system.")
    endif()
endif()

# Values reach CPack as written: NSIS variables ($PROGRAMFILES64) and quotes.
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
