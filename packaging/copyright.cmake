# SPDX-License-Identifier: MIT
# quillabee_write_copyright(<file>)
# Writes Debian's machine-readable copyright file from the licence files the
# sources carry, so that it cannot drift from them: MIT for the code, CC BY
# 4.0 for the pictures, the OFL for the font.

# A text as the body of a copyright-format field: every line indented by one
# space, empty lines as " .".
function(quillabee_copyright_body text out)
    string(STRIP "${text}" text)
    string(REPLACE "\n" "\n " text " ${text}")
    string(REGEX REPLACE "\n [ \t]*\n" "\n .\n" text "${text}")
    string(REGEX REPLACE "\n [ \t]*\n" "\n .\n" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(quillabee_write_copyright file)
    set(root ${PROJECT_SOURCE_DIR})
    file(READ ${root}/LICENSE code_licence)
    file(READ ${root}/assets/LICENSE-art.txt art_licence)
    if(NOT code_licence MATCHES "\nCopyright \\(c\\) ([^\n]+)")
        message(FATAL_ERROR "LICENSE: no line \"Copyright (c) <years> <holders>\"")
    endif()
    set(code_copyright "${CMAKE_MATCH_1}")
    quillabee_copyright_body("${code_licence}" code_licence)
    quillabee_copyright_body("${art_licence}" art_licence)

    # The font's own file is in this format already (Debian's, from
    # fonts-comfortaa): its first paragraph is the font's.
    file(READ ${root}/assets/fonts/LICENSE-Comfortaa.txt font_file)
    string(REGEX MATCH "\nFiles: \\*\n(Copyright: [^\n]*\nLicense: OFL-1.1\n([ \t][^\n]*\n)+)"
           font_paragraph "${font_file}")
    if(NOT CMAKE_MATCH_1)
        message(FATAL_ERROR "assets/fonts/LICENSE-Comfortaa.txt: no OFL-1.1 paragraph for Files: *")
    endif()
    set(font_paragraph "${CMAKE_MATCH_1}")

    file(WRITE ${file} "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Quillabee

Files: *
Copyright: ${code_copyright}
License: Expat

Files: assets/*
Copyright: ${code_copyright}
License: CC-BY-4.0

Files: assets/fonts/*
${font_paragraph}
License: Expat
${code_licence}

License: CC-BY-4.0
${art_licence}
")
endfunction()
