# Read by cpack before it packs. Every file in an archive is dated from the last
# commit, unless SOURCE_DATE_EPOCH already says otherwise, and times are written in
# UTC, so that one commit gives the same archive bytes wherever and whenever it is
# packed. Outside a git checkout the files keep their own times.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    find_program(QUILLMARSH_GIT git)
    set(commit_time "")
    if(QUILLMARSH_GIT)
        execute_process(
            COMMAND "${QUILLMARSH_GIT}" log -1 --format=%ct
            WORKING_DIRECTORY "${CPACK_SOURCE_DIR_FOR_DATE}"
            OUTPUT_VARIABLE commit_time
            OUTPUT_STRIP_TRAILING_WHITESPACE
            ERROR_QUIET)
    endif()
    if(commit_time MATCHES "^[0-9]+$")
        set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
    elseif(EXISTS "${CPACK_SOURCE_DIR_FOR_DATE}/.git")
        # A checkout whose commit time cannot be had would silently give an archive
        # dated from the clock, unlike any other build of the same commit.
        message(WARNING "This archive is NOT reproducible: ${CPACK_SOURCE_DIR_FOR_DATE} is a git checkout, "
            "but git could not tell the time of its last commit (is git installed? Debian: apt-get install -y git), "
            "so the files in the archive are dated from the clock. Install git, or set SOURCE_DATE_EPOCH, "
            "and package again.")
    endif()
endif()
set(ENV{TZ} UTC)

# The Debian package's own layout, applied to what is to be packed.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_PRE_BUILD_SCRIPTS "${CPACK_DEBIAN_LAYOUT_SCRIPT}")
endif()
