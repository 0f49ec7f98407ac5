# SPDX-License-Identifier: MIT
# quillabee_warnings: the warning flags for the project's own code, chosen
# for the compiler at hand. Every target of ours links it privately, so code
# that includes our headers from outside is not held to them.
add_library(quillabee_warnings INTERFACE)
if(MSVC)
    target_compile_options(quillabee_warnings INTERFACE /W4 /permissive-
        $<$<BOOL:${QUILLABEE_WARNINGS_AS_ERRORS}>:/WX>)
else()
    # -Wshadow: a local or parameter that hides a member or an outer name is
    # easily read as the other one.
    target_compile_options(quillabee_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow
        $<$<BOOL:${QUILLABEE_WARNINGS_AS_ERRORS}>:-Werror>)
endif()
