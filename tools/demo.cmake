# Makes a sample map with the measures on in a fresh folder, then runs the program
# there once, answering its prompt with Enter, and shows what it printed. It fails
# unless the toggle ends with status 0 and says that it turned the measures off.
# EMULATOR, if set, runs the programs of a cross build, with "|" between its words.
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
execute_process(COMMAND ${EMULATOR} "${MAKE_MAP}" quillmarsh_r.bsp
    WORKING_DIRECTORY "${FOLDER}"
    COMMAND_ERROR_IS_FATAL ANY)
file(WRITE "${FOLDER}/enter.txt" "\n")
message(STATUS "quillmarsh-toggle, run in ${FOLDER} on a sample map with the measures on:\n")
execute_process(COMMAND ${EMULATOR} "${TOGGLE}"
    WORKING_DIRECTORY "${FOLDER}"
    INPUT_FILE "${FOLDER}/enter.txt"
    OUTPUT_VARIABLE shown
    RESULT_VARIABLE status)
execute_process(COMMAND ${CMAKE_COMMAND} -E echo_append "${shown}")
message(STATUS "(the demo pressed Enter for you)")
if(NOT status STREQUAL "0")
    message(FATAL_ERROR "quillmarsh-toggle ended with status ${status} instead of 0")
endif()
string(FIND "${shown}" "Anti-Fence-Jump measures have been DISABLED." said)
if(said EQUAL -1)
    message(FATAL_ERROR "quillmarsh-toggle did not say \"Anti-Fence-Jump measures have been DISABLED.\"")
endif()
