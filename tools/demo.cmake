# Makes a sample map with the measures on in a fresh folder, then runs the program
# there once, answering its prompt with Enter. EMULATOR, if set, runs the programs of
# a cross build, with "|" between its words.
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
    COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "(the demo pressed Enter for you)")
