# SPDX-License-Identifier: MIT
# What every target of ours is built with, besides its warnings.

# quillabee_defaults: the definitions of the code that ships. Every text
# passes through QString with a stated encoding. The tests build theirs from
# plain literals, so they do not link it.
add_library(quillabee_defaults INTERFACE)
target_compile_definitions(quillabee_defaults INTERFACE QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII)

# Most of the compile time of a file of ours goes to Qt's headers: each
# library compiles them once (target_precompile_headers), and the tests of a
# folder reuse one compile of them (quillabee_add_test).
option(QUILLABEE_PRECOMPILE_HEADERS "Compile Qt's headers once per library and folder of tests" ON)
if(NOT QUILLABEE_PRECOMPILE_HEADERS)
    set(CMAKE_DISABLE_PRECOMPILE_HEADERS ON)
endif()
set(QUILLABEE_PRECOMPILED_QT ${CMAKE_CURRENT_LIST_DIR}/precompiled/qt.h)

# quillabee_include_folder(<target> <PUBLIC|PRIVATE> <folder>): <target>
# (and, when PUBLIC, what links it) includes the headers of <folder>, a
# folder of the repository such as toolkit, as "<folder>/x.h", and no other
# folder's. Its include directory is one in the build tree that holds only a
# link to <folder>, so a layer sees the layers it links and none above them.
get_filename_component(quillabee_source_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
function(quillabee_include_folder target scope folder)
    set(dir ${PROJECT_BINARY_DIR}/include/${folder})
    if(NOT IS_SYMLINK ${dir}/${folder})
        file(MAKE_DIRECTORY ${dir})
        file(CREATE_LINK ${quillabee_source_root}/${folder} ${dir}/${folder} SYMBOLIC)
    endif()
    target_include_directories(${target} ${scope} ${dir})
endfunction()
