# Read by cpack (CPACK_PROJECT_CONFIG_FILE) just before it makes the packages.
# The runtime library's dependencies from its ELF file, as dpkg-shlibdeps finds them. CPack would
# find them too, but with them it writes maintainer scripts that run ldconfig, which the
# package's ldconfig trigger already does (and lintian rejects).
if(CPACK_GENERATOR STREQUAL "DEB")
    include(${CPACK_TOVI_LIBRARY_FILE_LIST})  # sets tovi_library_file, the built libtovi.so.1
    set(work ${CPACK_TOVI_WORK_DIR}/shlibdeps)
    file(REMOVE_RECURSE ${work})
    file(MAKE_DIRECTORY ${work}/debian)
    file(WRITE ${work}/debian/control "")
    execute_process(COMMAND dpkg-shlibdeps -O ${tovi_library_file} WORKING_DIRECTORY ${work}
        OUTPUT_VARIABLE shlibdeps ERROR_VARIABLE shlibdeps_error RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT shlibdeps MATCHES "shlibs:Depends=([^\n]+)")
        message(FATAL_ERROR "dpkg-shlibdeps on ${tovi_library_file}: ${shlibdeps_error}")
    endif()
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
    file(REMOVE_RECURSE ${work})
endif()
