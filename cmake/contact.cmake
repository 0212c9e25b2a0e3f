# quillmarsh_check_contact(ADDRESS RESULT): sets RESULT to what is wrong with ADDRESS
# as the banner's e-mail address, or to "" if nothing is. The banner shows it between
# parentheses in a C string, so only the plain characters of an address pass.
function(quillmarsh_check_contact address result)
    set(problem "")
    if(address STREQUAL "")
        set(problem "is empty")
    elseif(NOT address MATCHES "^[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$")
        set(problem "does not look like an e-mail address (name@domain.example)")
    elseif(address MATCHES "^\\.|\\.\\.|\\.@|@-|-\\.|\\.-|-$")
        set(problem "has a dot or a dash out of place")
    endif()
    set(${result} "${problem}" PARENT_SCOPE)
endfunction()
