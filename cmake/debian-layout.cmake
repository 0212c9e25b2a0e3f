# Run by cpack on the files of the Debian package once they are in place, before they
# are packed: the layout that Debian's policy asks for, and lintian checks. Manual
# pages and the changelogs are compressed without a name or a time in them, so that
# the package stays reproducible; the licence goes into a machine-readable copyright
# file instead of a file of its own.
set(usr "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${usr}/share/doc/${CPACK_DEBIAN_PACKAGE_NAME}")
set(source "${CPACK_DEBIAN_LAYOUT_SOURCE}")
set(QUILLMARSH_CONTACT "${CPACK_DEBIAN_CONTACT}")

# Files written here get the modes that install() gives, whatever the umask.
function(quillmarsh_readable file)
    file(CHMOD "${file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

function(quillmarsh_gzip file)
    execute_process(COMMAND gzip -9n "${file}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

file(GLOB pages "${usr}/share/man/man1/*.1")
foreach(page IN LISTS pages)
    quillmarsh_gzip("${page}")
endforeach()

file(RENAME "${doc}/CHANGELOG.md" "${doc}/changelog")
quillmarsh_gzip("${doc}/changelog")
configure_file("${source}/cmake/debian/changelog" "${doc}/changelog.Debian" @ONLY)
quillmarsh_readable("${doc}/changelog.Debian")
quillmarsh_gzip("${doc}/changelog.Debian")

# The licence's own words, after its copyright line, as the copyright format wants
# them: indented by a space, with a lone dot for each empty line.
file(STRINGS "${doc}/LICENSE" licence)
file(REMOVE "${doc}/LICENSE")
list(FILTER licence EXCLUDE REGEX "^(MIT License|Copyright .*)$")
configure_file("${source}/cmake/debian/copyright" "${doc}/copyright" @ONLY)
set(started FALSE)
foreach(line IN LISTS licence)
    if(line STREQUAL "" AND NOT started)
        continue()
    endif()
    set(started TRUE)
    if(line STREQUAL "")
        set(line ".")
    endif()
    file(APPEND "${doc}/copyright" " ${line}\n")
endforeach()
quillmarsh_readable("${doc}/copyright")

# Lintian's findings that this package means to have, each with its reason.
set(overrides "${usr}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(CHMOD "${usr}/share/lintian" "${overrides}" PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file("${source}/cmake/debian/lintian-overrides" "${overrides}/${CPACK_DEBIAN_PACKAGE_NAME}" COPYONLY)
quillmarsh_readable("${overrides}/${CPACK_DEBIAN_PACKAGE_NAME}")
