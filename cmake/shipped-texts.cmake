# The texts that the Windows archive holds, written into FOLDER from the sources in
# the repository: README.txt from docs/windows-readme.txt, CHANGELOG.txt from
# CHANGELOG.md with its Markdown taken out, and LICENSE.txt. All are plain text in
# CR LF lines, which Notepad shows on any Windows, with the version filled in.
function(quillmarsh_windows_texts folder)
    configure_file(${PROJECT_SOURCE_DIR}/docs/windows-readme.txt ${folder}/README.txt @ONLY NEWLINE_STYLE CRLF)
    configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${folder}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)

    file(READ ${PROJECT_SOURCE_DIR}/CHANGELOG.md changelog)
    string(REPLACE "`" "" changelog "${changelog}")
    string(REGEX REPLACE "^# Changelog" "CHANGELOG" changelog "${changelog}")
    string(REGEX REPLACE "\n## ([^\n]*)" "\nVersion \\1" changelog "${changelog}")
    file(CONFIGURE OUTPUT ${folder}/CHANGELOG.txt CONTENT "${changelog}" @ONLY NEWLINE_STYLE CRLF)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
endfunction()
