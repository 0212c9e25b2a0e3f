# Checks the texts of the Windows archive as Notepad shows them: README.txt is plain
# text for the Windows operator, in CR LF lines of at most 80 columns, with no
# Markdown, nothing that only Linux has, and no file that the archive does not hold;
# CHANGELOG.txt, made from the Markdown one, is in CR LF lines with no Markdown too,
# under its title and the newest entry's heading, "Version VERSION"; and LICENSE.txt
# is in CR LF lines. FOLDER holds the three; PROGRAMS is the list of the programs.
cmake_minimum_required(VERSION 3.25)
set(failures "")
set(shipped README.txt CHANGELOG.txt LICENSE.txt)
foreach(program IN LISTS PROGRAMS)
    list(APPEND shipped ${program}.exe)
endforeach()

# As bytes, since file(READ) drops the carriage returns of a text: every CR is
# followed by a LF, and every LF follows a CR.
foreach(name IN ITEMS README.txt CHANGELOG.txt LICENSE.txt)
    file(READ "${FOLDER}/${name}" bytes HEX)
    string(REGEX REPLACE "(..)" "\\1 " bytes "${bytes}")
    string(REPLACE "0d 0a " "" bytes "${bytes}")
    if(bytes MATCHES "(^| )(0d|0a) " OR NOT bytes MATCHES " $")
        string(APPEND failures "${name} has a line that does not end in CR LF\n")
    endif()
endforeach()

# Markdown that Notepad would show as it is: headings, tables, code, emphasis.
set(markdown "^#|^ *\\||\\|[ :]*---|`|\\*\\*|^ *(```|~~~)")

file(STRINGS "${FOLDER}/CHANGELOG.txt" changes)
set(number 0)
foreach(line IN LISTS changes)
    math(EXPR number "${number} + 1")
    if(line MATCHES "${markdown}")
        string(APPEND failures "CHANGELOG.txt line ${number} is Markdown: ${line}\n")
    endif()
endforeach()
# Its title, and the heading of its newest entry, which names the version in words.
list(GET changes 0 title)
if(NOT title STREQUAL "CHANGELOG")
    string(APPEND failures "CHANGELOG.txt begins with \"${title}\", not CHANGELOG\n")
endif()
set(newest "")
foreach(line IN LISTS changes)
    if(line MATCHES "^(Version )?[0-9]+\\.[0-9]+")
        set(newest "${line}")
        break()
    endif()
endforeach()
if(NOT newest STREQUAL "Version ${VERSION}")
    string(APPEND failures "CHANGELOG.txt's newest entry is headed \"${newest}\", not \"Version ${VERSION}\"\n")
endif()

file(READ "${FOLDER}/README.txt" readme)
string(REPLACE ";" "," readme "${readme}")
string(REPLACE "\n" ";" lines "${readme}")
set(number 0)
set(in_list FALSE)
set(listed "")
foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(LENGTH "${line}" length)
    if(length GREATER 80)
        string(APPEND failures "README.txt line ${number} is ${length} columns: ${line}\n")
    endif()
    if(line MATCHES "${markdown}")
        string(APPEND failures "README.txt line ${number} is Markdown: ${line}\n")
    endif()
    # What only Linux has.
    if(line MATCHES "(^|[^A-Za-z])(apt|apt-get|man|sha256sum|dpkg)([^A-Za-z]|$)|\\.deb|/dev/null|\\.tar\\.gz")
        string(APPEND failures "README.txt line ${number} speaks of Linux: ${line}\n")
    endif()
    # Every file it names is in the archive, or is the map, the archive itself, or a
    # copy of the map that the guide has the operator make.
    string(REGEX MATCHALL "[A-Za-z0-9_-]+\\.(txt|exe|md)" named "${line}")
    foreach(file IN LISTS named)
        if(NOT file IN_LIST shipped)
            string(APPEND failures "README.txt line ${number} names ${file}, which the archive does not hold\n")
        endif()
    endforeach()
    if(line MATCHES "(^|[^.A-Za-z])(LICENSE|CHANGELOG)([^.]|$)|docs/")
        string(APPEND failures "README.txt line ${number} names a file of the repository: ${line}\n")
    endif()
    # The list of what the archive holds, whatever each file is called: every file
    # on it is shipped, and every file shipped is on it.
    if(line MATCHES "^WHAT IS IN THE \\.ZIP")
        set(in_list TRUE)
        set(listed "")
    elseif(in_list AND line MATCHES "^  ([^ ]+)  ")
        list(APPEND listed "${CMAKE_MATCH_1}")
        if(NOT CMAKE_MATCH_1 IN_LIST shipped)
            string(APPEND failures "README.txt line ${number} lists ${CMAKE_MATCH_1}, which the archive does not hold\n")
        endif()
    elseif(in_list AND DEFINED listed AND NOT listed STREQUAL "" AND line MATCHES "^\r?$")
        set(in_list FALSE)
    endif()
endforeach()
foreach(file IN LISTS shipped)
    if(NOT file IN_LIST listed)
        string(APPEND failures "README.txt does not list ${file} among what the archive holds\n")
    endif()
endforeach()

# What a Windows operator needs from it.
foreach(wanted IN ITEMS "Double-click" "Command Prompt" "PowerShell" "%ERRORLEVEL%" "certutil -hashfile"
        "start the server again" "Error: Could not open file." "Error: Could not read data from file."
        "Error: Could not match file checksum." "Error: Could not modify data."
        "Error: Could not write data to file." "Anti-Fence-Jump measures have been DISABLED."
        "Anti-Fence-Jump measures have been ENABLED." "Anti-Fence-Jump measures are ON."
        "Anti-Fence-Jump measures are OFF." "quillmarsh-status /?" "quillmarsh-set off" "Anti-Fence-Jump measures are already OFF."
        "CHANGELOG.txt" "LICENSE.txt")
    string(FIND "${readme}" "${wanted}" at)
    if(at EQUAL -1)
        string(APPEND failures "README.txt does not say \"${wanted}\"\n")
    endif()
endforeach()

if(failures)
    message(FATAL_ERROR "${failures}")
endif()
message(STATUS "README.txt, CHANGELOG.txt and LICENSE.txt read as a Windows operator reads them")
