# cmake -P script: install, then build and start the example host the two ways a host
# developer would. Any failure stops with FATAL_ERROR and what the tool said.

function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
    endif()
    set(run_output "${out}" PARENT_SCOPE)
endfunction()

# The host, started with a port that does not exist, reaches OpenComm in the installed
# library and reports that the port did not open (exit 1); nothing touches a device.
function(check_host what exe)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${lib_dir}" ${exe}
                            ${WORK_DIR}/no-such-port
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 1 OR NOT out MATCHES "OpenComm +-> 1")
        message(FATAL_ERROR "${what}: unexpected start (${rc}):\n${out}\n${err}")
    endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

file(GLOB_RECURSE config_files ${prefix}/*/toviConfig.cmake)
file(GLOB_RECURSE pc_files ${prefix}/*/tovi.pc)
if(NOT config_files OR NOT pc_files)
    message(FATAL_ERROR "the install holds no CMake package or no tovi.pc")
endif()
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir ${pc_file} DIRECTORY)
get_filename_component(lib_dir ${pc_dir} DIRECTORY)

# find_package(tovi), with the user and system package registries out of the way so that only
# the installed tree can be found.
set(cmake_build ${WORK_DIR}/with-find-package)
run("configure against the installed package" ${CMAKE_COMMAND} -S ${EXAMPLES_DIR} -B ${cmake_build}
    -G ${GENERATOR} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF
    "-DCMAKE_C_FLAGS=${HOST_FLAGS}")
file(STRINGS ${cmake_build}/CMakeCache.txt found_dir REGEX "^tovi_DIR:")
string(FIND "${found_dir}" "${prefix}/" at)
if(NOT at GREATER -1)
    message(FATAL_ERROR "find_package(tovi) did not take the installed tree: ${found_dir}")
endif()
run("build with find_package" ${CMAKE_COMMAND} --build ${cmake_build})
check_host("find_package host" ${cmake_build}/card_road)

# pkg-config, with nothing but the installed tree on its path.
if(NOT PKG_CONFIG)
    message(FATAL_ERROR "pkg-config is not installed")
endif()
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
set(ENV{PKG_CONFIG_LIBDIR} ${pc_dir})
run("pkg-config" ${PKG_CONFIG} --cflags --libs tovi)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
set(pc_build ${WORK_DIR}/with-pkg-config)
file(MAKE_DIRECTORY ${pc_build})
separate_arguments(host_flags UNIX_COMMAND "${HOST_FLAGS}")
run("build with pkg-config" ${C_COMPILER} -std=c99 -Wall -Wextra -Werror ${host_flags}
    ${EXAMPLES_DIR}/card_road.c ${flags} -o ${pc_build}/card_road)
check_host("pkg-config host" ${pc_build}/card_road)

# The installed tool, run as a user would, with no library path set: its relative run path
# must lead to the installed libtovi.so.1, and to no other copy.
file(GLOB installed_tool ${prefix}/bin/tovi)
if(INSTALL_TOOL)
    if(NOT installed_tool)
        message(FATAL_ERROR "the install holds no bin/tovi")
    endif()
    execute_process(COMMAND ${installed_tool} --version RESULT_VARIABLE rc OUTPUT_VARIABLE out
                    ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR NOT out MATCHES "[0-9]+\\.[0-9]+")
        message(FATAL_ERROR "the installed tovi does not start (${rc}):\n${out}\n${err}")
    endif()
    find_program(LDD ldd)
    if(LDD)
        run("ldd of the installed tovi" ${LDD} ${installed_tool})
        file(REAL_PATH ${lib_dir} real_lib_dir)
        string(REGEX MATCH "libtovi\\.so\\.1 => ([^ ]+)" _ "${run_output}")
        set(loaded "${CMAKE_MATCH_1}")
        if(NOT loaded)
            message(FATAL_ERROR "the installed tovi does not load libtovi.so.1:\n${run_output}")
        endif()
        file(REAL_PATH "${loaded}" real_loaded)
        get_filename_component(loaded_dir "${real_loaded}" DIRECTORY)
        if(NOT loaded_dir STREQUAL real_lib_dir)
            message(FATAL_ERROR "the installed tovi loads ${loaded}, not the installed library")
        endif()
    endif()
endif()
message(STATUS "the example host builds and starts against ${prefix} both ways")
