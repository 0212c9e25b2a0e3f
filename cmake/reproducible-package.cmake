# Read by cpack before it packs. Every file in an archive is dated from the last
# commit, unless SOURCE_DATE_EPOCH already says otherwise, and times are written in
# UTC, so that one commit gives the same archive bytes wherever and whenever it is
# packed. Outside a git checkout the files keep their own times.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(
        COMMAND git log -1 --format=%ct
        WORKING_DIRECTORY "${CPACK_SOURCE_DIR_FOR_DATE}"
        OUTPUT_VARIABLE commit_time
        OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET
        RESULT_VARIABLE git_failed)
    if(NOT git_failed AND commit_time MATCHES "^[0-9]+$")
        set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
    endif()
endif()
set(ENV{TZ} UTC)
