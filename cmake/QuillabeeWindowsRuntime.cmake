# SPDX-License-Identifier: MIT
# A cross build for Windows stages what its programs load beside them in
# bin/: Qt's DLLs and platform plugins, the MinGW runtime, libsodium and
# SQLite. CTest runs the tests from there, and the folder is what a user's
# machine gets.
find_program(QUILLABEE_OBJDUMP NAMES ${CMAKE_CXX_COMPILER_TARGET}-objdump
                                     x86_64-w64-mingw32-objdump objdump REQUIRED)
set(runtime_search_path ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS})
foreach(prefix IN LISTS CMAKE_PREFIX_PATH)
    list(APPEND runtime_search_path ${prefix}/bin)
endforeach()
foreach(dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(dll_dir "${dll_path}" DIRECTORY)
    list(APPEND runtime_search_path ${dll_dir})
endforeach()
list(JOIN runtime_search_path ":" runtime_search_path)

set(qt_plugins ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS})
set(runtime_seeds
    .=$<TARGET_FILE:Qt6::Core> .=$<TARGET_FILE:Qt6::Gui> .=$<TARGET_FILE:Qt6::Widgets>
    platforms=${qt_plugins}/platforms/qwindows.dll
    platforms=${qt_plugins}/platforms/qoffscreen.dll
    styles=${qt_plugins}/styles/qwindowsvistastyle.dll
    tls=${qt_plugins}/tls/qschannelbackend.dll)
if(BUILD_TESTING)
    list(APPEND runtime_seeds .=$<TARGET_FILE:Qt6::Test>)
endif()

add_custom_target(windows_runtime ALL
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/stage-windows-runtime
            ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${QUILLABEE_OBJDUMP} "${runtime_search_path}"
            ${runtime_seeds} .=$<TARGET_FILE:quillabee>
            .=$<TARGET_FILE:quillabee-account-server-client>
    COMMENT "Staging the DLLs and plugins the Windows programs load"
    VERBATIM)
add_dependencies(windows_runtime quillabee quillabee-account-server-client)

# Installing (and so the installer and the zip) stages the same way into the
# installed folder, from quillabee.exe and the account server's module it
# loads (which brings Qt6Network.dll; the TLS plugin is a seed, as Qt loads
# it by name): no Qt6Test.dll, no offscreen
# plugin, which only the tests load. Stripped, as Debian's MinGW runtime DLLs
# carry their debug information (libstdc++-6.dll: 23.7 MB, 1.9 MB stripped).
find_program(QUILLABEE_MINGW_STRIP NAMES ${CMAKE_CXX_COMPILER_TARGET}-strip
                                         x86_64-w64-mingw32-strip REQUIRED)
set(installed_seeds
    .=$<TARGET_FILE:Qt6::Core> .=$<TARGET_FILE:Qt6::Gui> .=$<TARGET_FILE:Qt6::Widgets>
    platforms=${qt_plugins}/platforms/qwindows.dll
    styles=${qt_plugins}/styles/qwindowsvistastyle.dll
    tls=${qt_plugins}/tls/qschannelbackend.dll)
install(CODE "
    set(folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    message(STATUS \"Staging the DLLs and plugins quillabee.exe loads: \${folder}\")
    execute_process(
        COMMAND \"${PROJECT_SOURCE_DIR}/cmake/stage-windows-runtime\" \"\${folder}\"
                \"${QUILLABEE_OBJDUMP}\" \"${runtime_search_path}\"
                ${installed_seeds} \".=\${folder}/quillabee.exe\"
                \".=\${folder}/quillabee-account-server-client.dll\"
        COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB_RECURSE binaries \"\${folder}/*.dll\" \"\${folder}/*.exe\")
    execute_process(COMMAND \"${QUILLABEE_MINGW_STRIP}\" --strip-unneeded \${binaries}
                    COMMAND_ERROR_IS_FATAL ANY)
")
