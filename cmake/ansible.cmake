# The Ansible collection quillmarsh.server: its archive, made with ansible-galaxy
# beside the other release files, with its .sha256 file, and unpacked into the
# Debian package by cmake/debian-layout.cmake. Only the release preset asks for it.
# Included by cmake/packaging.cmake, once python3 has been looked for.
option(QUILLMARSH_ANSIBLE_COLLECTION "Build the Ansible collection quillmarsh.server (needs ansible-galaxy)" OFF)
set(QUILLMARSH_COLLECTION "")
# Galaxy asks for a semantic version: 1.00 is 1.0.0. Every build knows it, so that
# the guides' check can hold their file names to it.
math(EXPR minor "${PROJECT_VERSION_MINOR} + 0")
set(QUILLMARSH_COLLECTION_VERSION "${PROJECT_VERSION_MAJOR}.${minor}.0")
if(NOT QUILLMARSH_ANSIBLE_COLLECTION OR WIN32)
    return()
endif()

configure_file(ansible/galaxy.yml.in ${CMAKE_BINARY_DIR}/ansible/galaxy.yml @ONLY)
set(QUILLMARSH_COLLECTION ${CMAKE_BINARY_DIR}/packages/quillmarsh-server-${QUILLMARSH_COLLECTION_VERSION}.tar.gz)

find_program(QUILLMARSH_ANSIBLE_GALAXY ansible-galaxy)
if(NOT QUILLMARSH_ANSIBLE_GALAXY OR NOT Python3_Interpreter_FOUND)
    add_custom_target(ansible-collection ALL
        COMMAND ${CMAKE_COMMAND} -E echo
            "The Ansible collection needs ansible-galaxy and python3, which were not both found when this build was configured. Install them (Debian: apt-get install -y ansible-core python3), then configure this preset again."
        COMMAND ${CMAKE_COMMAND} -E false
        VERBATIM)
    return()
endif()
file(GLOB_RECURSE collection_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/ansible/*)
list(FILTER collection_sources EXCLUDE REGEX "/__pycache__/")
add_custom_command(OUTPUT ${QUILLMARSH_COLLECTION} ${QUILLMARSH_COLLECTION}.sha256
    COMMAND ${CMAKE_COMMAND}
        -DPYTHON=${Python3_EXECUTABLE} -DGALAXY=${QUILLMARSH_ANSIBLE_GALAXY}
        -DSOURCE=${PROJECT_SOURCE_DIR} -DGALAXY_YML=${CMAKE_BINARY_DIR}/ansible/galaxy.yml
        -DWORK=${CMAKE_BINARY_DIR}/ansible -DARCHIVE=${QUILLMARSH_COLLECTION}
        -P ${PROJECT_SOURCE_DIR}/cmake/build-ansible-collection.cmake
    DEPENDS ${collection_sources} ${CMAKE_BINARY_DIR}/ansible/galaxy.yml
        ${PROJECT_SOURCE_DIR}/cmake/build-ansible-collection.cmake
    COMMENT "Building the Ansible collection quillmarsh.server"
    VERBATIM)
add_custom_target(ansible-collection ALL DEPENDS ${QUILLMARSH_COLLECTION})
