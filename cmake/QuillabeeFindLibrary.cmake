# SPDX-License-Identifier: MIT
# quillabee_find_library(<target> PKG <pkg-config module> HEADER <header>
#                        NAMES <library names...>)
# Makes the imported target <target> for a C library. pkg-config decides
# where the library is when it is at hand (Debian, a cross build's prefix);
# otherwise the header and library are looked up on CMAKE_PREFIX_PATH, which
# is how an MSVC build with vcpkg or a hand-made prefix finds them.
function(quillabee_find_library target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "PKG;HEADER" "NAMES")
    if(TARGET ${target})
        return()
    endif()
    string(MAKE_C_IDENTIFIER "${target}" id)

    find_package(PkgConfig QUIET)
    if(PKG_CONFIG_FOUND)
        pkg_check_modules(${id} QUIET IMPORTED_TARGET GLOBAL ${arg_PKG})
        if(${id}_FOUND)
            add_library(${target} ALIAS PkgConfig::${id})
            message(STATUS "${target}: ${arg_PKG} ${${id}_VERSION} through pkg-config")
            return()
        endif()
    endif()

    find_path(${id}_INCLUDE_DIR ${arg_HEADER})
    find_library(${id}_LIBRARY NAMES ${arg_NAMES})
    if(NOT ${id}_INCLUDE_DIR OR NOT ${id}_LIBRARY)
        message(FATAL_ERROR "${target}: ${arg_PKG} not found; install it, or add its prefix "
                            "to CMAKE_PREFIX_PATH (header ${arg_HEADER}, library ${arg_NAMES})")
    endif()
    add_library(${target} UNKNOWN IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES
        IMPORTED_LOCATION "${${id}_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${${id}_INCLUDE_DIR}")
    message(STATUS "${target}: ${${id}_LIBRARY}")
endfunction()
