# Makes a sample map with the measures on in a fresh folder, then runs the program
# there once, answering its prompt with Enter.
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
execute_process(COMMAND "${MAKE_MAP}" quillmarsh_r.bsp
    WORKING_DIRECTORY "${FOLDER}"
    COMMAND_ERROR_IS_FATAL ANY)
file(WRITE "${FOLDER}/enter.txt" "\n")
message(STATUS "Running quillmarsh-toggle on a sample map in ${FOLDER}")
execute_process(COMMAND "${TOGGLE}"
    WORKING_DIRECTORY "${FOLDER}"
    INPUT_FILE "${FOLDER}/enter.txt"
    COMMAND_ERROR_IS_FATAL ANY)
