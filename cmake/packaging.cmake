# Where each file goes when the programs are installed, and how the release archives
# and the Debian package are made from that install. Included by the top-level
# CMakeLists.txt, after the programs and the shipped texts.

# Every install is stripped, the release files' too, which are packed from one:
# nobody debugs an installed copy, and the symbols would only make it larger.
install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)")

if(WIN32)
    # On Windows the programs go beside the map, so the archive holds them at its
    # top, with the guide, the changelog and the licence.
    install(FILES ${QUILLMARSH_WINDOWS_TEXTS} DESTINATION .)
    install(TARGETS ${QUILLMARSH_PROGRAMS} RUNTIME DESTINATION .)
else()
    include(GNUInstallDirs)
    install(TARGETS ${QUILLMARSH_PROGRAMS})
    install(FILES ${QUILLMARSH_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES README.md CHANGELOG.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# Release archives: stripped by the install above, dated from the commit rather than
# the clock, and each with a .sha256 file beside it.
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "quillmarsh-toggle-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_SOURCE_DIR_FOR_DATE "${CMAKE_SOURCE_DIR}")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_SOURCE_DIR}/cmake/reproducible-package.cmake")
if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR TGZ DEB)
endif()

# The Debian package: the same files under /usr, laid out as Debian wants them by
# cmake/debian-layout.cmake before they are packed.
set(CPACK_DEBIAN_PACKAGE_NAME quillmarsh-toggle)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "quillmarsh-toggle maintainers <${QUILLMARSH_CONTACT}>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The project's description is the synopsis; this is the longer text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "quillmarsh-toggle flips the anti-fence-jump switch of the game map
quillmarsh_r.bsp, in the current directory, between on and off, and says
which way it went. It checks the text in front of the switch first, and
writes nothing when in doubt. quillmarsh-status says which way the switch
stands, and changes nothing; its exit status answers scripts.
quillmarsh-set on|off puts the switch where it is asked to in one run,
writing the map only where it stands the other way, for scripts, cron
and fleets.")
# The Ansible collection's archive, beside the release files, which the Debian
# package also holds unpacked.
include(cmake/ansible.cmake)
set(CPACK_DEBIAN_COLLECTION "${QUILLMARSH_COLLECTION}")
set(CPACK_DEBIAN_LAYOUT_SCRIPT "${CMAKE_SOURCE_DIR}/cmake/debian-layout.cmake")
set(CPACK_DEBIAN_LAYOUT_SOURCE "${CMAKE_SOURCE_DIR}")
set(CPACK_DEBIAN_CONTACT "${QUILLMARSH_CONTACT}")
set(CPACK_DEBIAN_PROGRAMS "${QUILLMARSH_PROGRAMS}")
include(CPack)
