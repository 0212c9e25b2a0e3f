# Configures the project with addresses for the banner that are no plain e-mail
# address, each in a fresh folder, and checks that configuring stops and says why.
# The check comes before anything is built or looked for, so each try is quick. Then
# checks that plain addresses pass the same check.
file(REMOVE_RECURSE "${FOLDER}")
set(failures "")

foreach(bad IN ITEMS "brennick(at)example.com" "ops@example" "ops@example.org\\\" \\\"x" ""
        "ops..x@example.org" "ops@-example.org")
    file(MAKE_DIRECTORY "${FOLDER}/try")
    execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${FOLDER}/try" "-DQUILLMARSH_CONTACT=${bad}"
        RESULT_VARIABLE got OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(FIND "${err}" "QUILLMARSH_CONTACT is" said)
    if(got EQUAL 0 OR said EQUAL -1)
        string(APPEND failures "\n  \"${bad}\": status ${got}, said: ${err}")
    endif()
    file(REMOVE_RECURSE "${FOLDER}/try")
endforeach()

include("${SOURCE}/cmake/contact.cmake")
foreach(good IN ITEMS "ops@example.org" "brennick@example.com" "first.last+maps@mail.example.co.uk")
    quillmarsh_check_contact("${good}" problem)
    if(problem)
        string(APPEND failures "\n  \"${good}\" was refused: it ${problem}")
    endif()
endforeach()

if(failures)
    message(FATAL_ERROR "contact-setting:${failures}")
endif()
message(STATUS "contact-setting: each address that is not plain was refused, and the plain ones pass")
