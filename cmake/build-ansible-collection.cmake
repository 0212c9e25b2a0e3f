# Run by the ansible-collection target: builds the collection's archive, dated from
# the last commit as the other release files are, and writes its .sha256 file in
# the form cpack writes theirs.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND git log -1 --format=%ct
        WORKING_DIRECTORY "${SOURCE}" OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT commit_time MATCHES "^[0-9]+$")
        message(FATAL_ERROR "The time of the last commit could not be had from git, so the collection's archive "
            "would not be reproducible: install git, or set SOURCE_DATE_EPOCH.")
    endif()
    set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
endif()
get_filename_component(folder "${ARCHIVE}" DIRECTORY)
get_filename_component(name "${ARCHIVE}" NAME)
execute_process(
    COMMAND "${PYTHON}" "${SOURCE}/ansible/build_collection.py" "${GALAXY}" "${SOURCE}/ansible" "${GALAXY_YML}" "${WORK}"
    COMMAND_ERROR_IS_FATAL ANY)
file(MAKE_DIRECTORY "${folder}")
file(RENAME "${WORK}/${name}" "${ARCHIVE}")
file(SHA256 "${ARCHIVE}" hash)
file(WRITE "${ARCHIVE}.sha256" "${hash}  ${name}\n")
