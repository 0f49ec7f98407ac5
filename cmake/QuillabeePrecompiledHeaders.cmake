# SPDX-License-Identifier: MIT
# Most of the compile time of a file of ours goes to Qt's headers. They are
# compiled once per library, and once per group of tests that are built
# alike. Measured on two cores: making them takes about 5 s, and saves about
# 1 s for each file that uses them; loading them costs about 0.4 s, which a
# file that is nearly empty does not win back. The account server's program
# gains nothing: its time goes to instantiating Beast's templates.
#
# A precompiled header is only used by a compile with the same flags and
# macros as the one that made it; -Winvalid-pch, an error here, says so when
# a group's members differ.
option(QUILLABEE_PRECOMPILE_HEADERS "Compile Qt's headers once per target or group of tests" ON)
set(quillabee_precompiled_dir ${CMAKE_CURRENT_LIST_DIR}/precompiled)

# quillabee_precompile_headers(<target>): <target> compiles its own.
function(quillabee_precompile_headers target)
    if(QUILLABEE_PRECOMPILE_HEADERS)
        target_precompile_headers(${target} PRIVATE ${quillabee_precompiled_dir}/qt.h)
    endif()
endfunction()

# quillabee_precompile_alike(<target>): <target>, a test, may share its
# precompiled headers with the other tests of its folder that see the same Qt
# modules; quillabee_precompile_groups(), once every test is defined, lets one
# of each such group compile them for all.
function(quillabee_precompile_alike target)
    set_property(GLOBAL APPEND PROPERTY quillabee_precompile_candidates ${target})
endfunction()

# The Qt modules that <target> compiles with: those it links, directly or
# through what it links, but not through a library's private links.
function(quillabee_qt_modules target out)
    set(modules "")
    set(seen "")
    get_target_property(todo ${target} LINK_LIBRARIES)
    while(todo)
        list(POP_FRONT todo item)
        if(NOT TARGET "${item}" OR item IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${item})
        if(item MATCHES "^Qt6::(.+)$")
            list(APPEND modules ${CMAKE_MATCH_1})
        endif()
        get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
        if(links)
            list(APPEND todo ${links})
        endif()
    endwhile()
    list(SORT modules)
    set(${out} "${modules}" PARENT_SCOPE)
endfunction()

# A small group gains nothing; five tests of a kind win back the headers'
# cost. The one that compiles them has no macros of its own, which the
# others' compiles would otherwise have to define alike. A test includes its
# own moc output, so the mocs_compilation.cpp that AUTOMOC adds is empty.
function(quillabee_precompile_groups)
    if(NOT QUILLABEE_PRECOMPILE_HEADERS)
        return()
    endif()
    get_property(candidates GLOBAL PROPERTY quillabee_precompile_candidates)
    set(keys "")
    foreach(target IN LISTS candidates)
        quillabee_qt_modules(${target} modules)
        get_target_property(folder ${target} SOURCE_DIR)
        string(MAKE_C_IDENTIFIER "${folder} ${modules}" key)
        list(APPEND keys ${key})
        list(APPEND members_${key} ${target})
    endforeach()
    list(REMOVE_DUPLICATES keys)
    foreach(key IN LISTS keys)
        set(owner "")
        foreach(target IN LISTS members_${key})
            get_target_property(definitions ${target} COMPILE_DEFINITIONS)
            if(NOT definitions)
                set(owner ${target})
                break()
            endif()
        endforeach()
        list(LENGTH members_${key} count)
        if(NOT owner OR count LESS 5)
            continue()
        endif()
        quillabee_precompile_headers(${owner})
        foreach(target IN LISTS members_${key})
            if(NOT target STREQUAL owner)
                target_precompile_headers(${target} REUSE_FROM ${owner})
            endif()
            get_target_property(binary_dir ${target} BINARY_DIR)
            set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
                TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endforeach()
    endforeach()
endfunction()
