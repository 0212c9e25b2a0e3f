# Run by cpack on the files of the Debian package once they are in place, before they
# are packed: the layout that Debian's policy asks for, and lintian checks. Manual
# pages and the changelogs are compressed without a name or a time in them, so that
# the package stays reproducible; the licence goes into a machine-readable copyright
# file instead of a file of its own.
set(usr "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${usr}/share/doc/${CPACK_DEBIAN_PACKAGE_NAME}")
set(source "${CPACK_DEBIAN_LAYOUT_SOURCE}")
set(QUILLMARSH_CONTACT "${CPACK_DEBIAN_CONTACT}")  # for the copyright file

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

# The Debian changelog, made from the newest entry of CHANGELOG.md, which must be the
# version being packed: its text is written once, there. Its date is the commit's, as
# SOURCE_DATE_EPOCH gives it to string(TIMESTAMP), so that one commit always packs
# the same changelog.
file(READ "${doc}/CHANGELOG.md" changelog)
if(NOT changelog MATCHES "\n## ([^\n]*)\n(.*)$")
    message(FATAL_ERROR "CHANGELOG.md has no entry (\"## VERSION\") to make the Debian changelog from")
endif()
set(newest "${CMAKE_MATCH_1}")
set(entry "${CMAKE_MATCH_2}")
if(NOT newest STREQUAL CPACK_PACKAGE_VERSION)
    message(FATAL_ERROR "The newest entry of CHANGELOG.md is for ${newest}, but the version being packed is "
        "${CPACK_PACKAGE_VERSION}: write its entry, \"## ${CPACK_PACKAGE_VERSION}\", above the others.")
endif()
string(FIND "${entry}" "\n## " older)
if(older GREATER -1)
    string(SUBSTRING "${entry}" 0 ${older} entry)
endif()
include("${source}/cmake/debian-changelog.cmake")
quillmarsh_debian_changelog_items("${entry}" items)
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${doc}/changelog.Debian"
    "${CPACK_DEBIAN_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium\n\n"
    "${items}\n -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}\n")
quillmarsh_readable("${doc}/changelog.Debian")
quillmarsh_gzip("${doc}/changelog.Debian")
file(RENAME "${doc}/CHANGELOG.md" "${doc}/changelog")
quillmarsh_gzip("${doc}/changelog")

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
# One line for each program, in the order lintian lists them.
set(programs ${CPACK_DEBIAN_PROGRAMS})
list(SORT programs)
set(statically_linked "")
foreach(program IN LISTS programs)
    string(APPEND statically_linked
        "${CPACK_DEBIAN_PACKAGE_NAME}: statically-linked-binary [usr/bin/${program}]\n")
endforeach()
configure_file("${source}/cmake/debian/lintian-overrides" "${overrides}/${CPACK_DEBIAN_PACKAGE_NAME}" @ONLY)
quillmarsh_readable("${overrides}/${CPACK_DEBIAN_PACKAGE_NAME}")

# Directories made here get the modes that install() gives them, whatever the umask.
function(quillmarsh_searchable folder)
    file(CHMOD "${folder}" PERMISSIONS
        OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()

# The systemd templates, none of them enabled: the operator enables an instance for
# each maps folder.
set(units "${usr}/lib/systemd/system")
file(MAKE_DIRECTORY "${units}")
foreach(folder "${usr}/lib/systemd" "${units}")
    quillmarsh_searchable("${folder}")
endforeach()
file(GLOB unit_files "${source}/systemd/*.service" "${source}/systemd/*.timer")
foreach(unit IN LISTS unit_files)
    get_filename_component(name "${unit}" NAME)
    configure_file("${unit}" "${units}/${name}" COPYONLY)
    quillmarsh_readable("${units}/${name}")
endforeach()

# The Ansible collection, unpacked where Debian's Ansible finds collections with no
# further step.
if(NOT EXISTS "${CPACK_DEBIAN_COLLECTION}")
    message(FATAL_ERROR "The Debian package holds the Ansible collection, but its archive "
        "(\"${CPACK_DEBIAN_COLLECTION}\") was not built: configure the release preset with ansible-galaxy "
        "installed (Debian: apt-get install -y ansible-core), and build it again.")
endif()
set(collection "${usr}/share/ansible/collections/ansible_collections/quillmarsh/server")
file(MAKE_DIRECTORY "${collection}")
file(ARCHIVE_EXTRACT INPUT "${CPACK_DEBIAN_COLLECTION}" DESTINATION "${collection}")
foreach(folder ansible ansible/collections ansible/collections/ansible_collections
        ansible/collections/ansible_collections/quillmarsh ansible/collections/ansible_collections/quillmarsh/server)
    quillmarsh_searchable("${usr}/share/${folder}")
endforeach()
