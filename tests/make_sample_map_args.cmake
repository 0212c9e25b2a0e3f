# Runs make-sample-map with good and bad arguments in a fresh folder and checks its
# exit status, where its usage goes, and which files it writes. EMULATOR, if set,
# runs the programs of a cross build, with "|" between its words.
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
set(failures "")

# check(NAME STATUS USAGE_ON SAID ARG...): USAGE_ON is stdout, stderr or none, and
# SAID is the line that must come before the usage on stderr, or "-" for none.
function(check name status usage_on said)
    execute_process(COMMAND ${EMULATOR} "${MAKE_MAP}" ${ARGN}
        WORKING_DIRECTORY "${FOLDER}"
        RESULT_VARIABLE got OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(problems "")
    if(NOT got STREQUAL status)
        string(APPEND problems " exit status ${got} instead of ${status};")
    endif()
    foreach(stream IN ITEMS stdout stderr)
        set(text "${out}")
        if(stream STREQUAL "stderr")
            set(text "${err}")
        endif()
        string(FIND "${text}" "usage: make-sample-map PATH [VALUE [SIZE]]" at)
        if(stream STREQUAL usage_on AND at EQUAL -1)
            string(APPEND problems " no usage on ${stream};")
        elseif(NOT stream STREQUAL usage_on AND NOT text STREQUAL "")
            string(APPEND problems " unexpected ${stream}: ${text};")
        endif()
    endforeach()
    if(NOT said STREQUAL "-")
        string(FIND "${err}" "${said}\nusage: " at)
        if(NOT at EQUAL 0)
            string(APPEND problems " stderr does not begin with '${said}' before the usage: ${err};")
        endif()
    endif()
    if(problems)
        set(failures "${failures}\n${name}:${problems}" PARENT_SCOPE)
    endif()
endfunction()

check(ShortHelp 0 stdout - -h)
check(LongHelp 0 stdout - --help)
check(NoArguments 2 stderr "make-sample-map: no PATH given")
check(TooManyArguments 2 stderr
    "make-sample-map: too many arguments: 4, where PATH, VALUE and SIZE are all" map.bsp 1 100 extra)
check(PathLooksLikeAnOption 2 stderr
    "make-sample-map: PATH \"--size\" is empty or looks like an option" --size 1 100)
check(SizeWithTrailingLetters 2 stderr
    "make-sample-map: SIZE \"12abc\" is not a number of bytes in plain decimal digits" map.bsp 1 12abc)
check(NegativeSize 2 stderr
    "make-sample-map: SIZE \"-1\" is not a number of bytes in plain decimal digits" map.bsp 1 -1)
check(GoodArguments 0 none - map.bsp 0 1000000)

# Only the good arguments wrote anything, and what they wrote has the asked size.
file(GLOB written RELATIVE "${FOLDER}" "${FOLDER}/*")
if(NOT written STREQUAL "map.bsp")
    string(APPEND failures "\nfiles written: ${written} instead of map.bsp alone")
else()
    file(SIZE "${FOLDER}/map.bsp" size)
    if(NOT size EQUAL 1000000)
        string(APPEND failures "\nmap.bsp is ${size} bytes instead of 1000000")
    endif()
endif()

if(failures)
    message(FATAL_ERROR "make-sample-map:${failures}")
endif()
message(STATUS "make-sample-map: every argument case behaves")
