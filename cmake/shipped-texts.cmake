# What ships beside the programs, each made from its source in the repository with the
# version filled in, and listed for installing:
# - QUILLMARSH_PAGES: a manual page for each program, from docs/, into docs/.
# - QUILLMARSH_WINDOWS_TEXTS: the Windows archive's texts, into windows/: README.txt
#   from docs/windows-readme.txt, CHANGELOG.txt from CHANGELOG.md with its Markdown
#   taken out, and LICENSE.txt. All are plain text in CR LF lines, which Notepad shows
#   on any Windows.
set(QUILLMARSH_PAGES "")
foreach(program IN LISTS QUILLMARSH_PROGRAMS)
    set(page ${CMAKE_BINARY_DIR}/docs/${program}.1)
    configure_file(${PROJECT_SOURCE_DIR}/docs/${program}.1 ${page} @ONLY)
    list(APPEND QUILLMARSH_PAGES ${page})
endforeach()

set(windows_texts ${CMAKE_BINARY_DIR}/windows)
configure_file(${PROJECT_SOURCE_DIR}/docs/windows-readme.txt ${windows_texts}/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${windows_texts}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
file(READ ${PROJECT_SOURCE_DIR}/CHANGELOG.md changelog)
string(REPLACE "`" "" changelog "${changelog}")
string(REGEX REPLACE "^# Changelog" "CHANGELOG" changelog "${changelog}")
string(REGEX REPLACE "\n## ([^\n]*)" "\nVersion \\1" changelog "${changelog}")
file(CONFIGURE OUTPUT ${windows_texts}/CHANGELOG.txt CONTENT "${changelog}" @ONLY NEWLINE_STYLE CRLF)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set(QUILLMARSH_WINDOWS_TEXTS ${windows_texts}/README.txt ${windows_texts}/CHANGELOG.txt ${windows_texts}/LICENSE.txt)
