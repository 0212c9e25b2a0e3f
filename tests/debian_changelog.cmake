# The Debian changelog's items, made from CHANGELOG.md entries written out here: every
# character is kept but Markdown's backquotes, each item starts "  * " and goes on
# "    ", and a line too long for the Debian changelog stops the packing, naming it.
#
# usage: cmake -DSOURCE=SOURCE_DIR -DFOLDER=SCRATCH_DIR -P debian_changelog.cmake
include(${SOURCE}/cmake/debian-changelog.cmake)

# One entry read from ENTRY_FILE, for the case that must stop with an error.
if(DEFINED ENTRY_FILE)
    file(READ ${ENTRY_FILE} entry)
    quillmarsh_debian_changelog_items("${entry}" items)
    return()
endif()

function(expect_items name entry expected)
    quillmarsh_debian_changelog_items("${entry}" items)
    if(NOT items STREQUAL expected)
        message(SEND_ERROR "${name}: the items are\n${items}\ninstead of\n${expected}")
    endif()
endfunction()

expect_items(PlainItems [==[
The first release.

- `quillmarsh-toggle` flips the switch,
  and says which way it went.
- `quillmarsh-status` only looks.
]==] [==[
  * The first release.
  * quillmarsh-toggle flips the switch,
    and says which way it went.
  * quillmarsh-status only looks.
]==])

# A link wrapped over two lines, a ";", a "\" and a "#".
expect_items(EveryCharacterKept [==[
- See the [manual
  pages](README.md#manual-pages); both of them.
- On Windows: C:\maps\quillmarsh_r.bsp; #1 of [two].
]==] [==[
  * See the [manual
    pages](README.md#manual-pages); both of them.
  * On Windows: C:\maps\quillmarsh_r.bsp; #1 of [two].
]==])

# A bracket open over long lines: each line is measured alone.
expect_items(LongLinesInsideBrackets [==[
- The releases [a .tar.gz and a .deb for Linux x86-64, a .zip for Windows
  x86-64, each with a .sha256 file beside it; manual pages for both of the
  programs] and the licence.
]==] [==[
  * The releases [a .tar.gz and a .deb for Linux x86-64, a .zip for Windows
    x86-64, each with a .sha256 file beside it; manual pages for both of the
    programs] and the licence.
]==])

# A line that would be 80 columns and one more stops the packing, and the message names that line.
string(REPEAT "x" 76 long_text)
file(MAKE_DIRECTORY ${FOLDER})
file(WRITE ${FOLDER}/entry.md "- [short;\n  ${long_text}]\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE=${SOURCE} -DENTRY_FILE=${FOLDER}/entry.md
    -P ${CMAKE_CURRENT_LIST_FILE}
    RESULT_VARIABLE status ERROR_VARIABLE errors)
string(REGEX REPLACE "[ \n]+" " " errors "${errors}")
if(status EQUAL 0)
    message(SEND_ERROR "TooLongALine: a line of 81 columns in the Debian changelog was taken")
elseif(NOT errors MATCHES "too long for the Debian changelog")
    message(SEND_ERROR "TooLongALine: it failed for another reason: ${errors}")
elseif(NOT errors MATCHES "\"${long_text}\\]\"")
    message(SEND_ERROR "TooLongALine: the message does not name the line: ${errors}")
endif()
