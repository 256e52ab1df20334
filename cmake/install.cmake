# Installs the header, the library, a CMake package (find_package(tovi) -> tovi::tovi) and tovi.pc.
# Each file belongs to one component, which cmake/package.cmake makes a Debian package of:
# runtime (the shared library), development (what a host is built with), tools (the programs).
include(CMakePackageConfigHelpers)

install(TARGETS tovi EXPORT toviTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/tovi.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# Installed programs that link the shared library find it beside them, wherever the tree is
# installed: a run path relative to their own place ($ORIGIN/../lib for the usual layout).
if(NOT WIN32)
    file(RELATIVE_PATH TOVI_BIN_TO_LIB /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
    if(APPLE)
        set(TOVI_INSTALL_RPATH "@loader_path/${TOVI_BIN_TO_LIB}")
    else()
        set(TOVI_INSTALL_RPATH "$ORIGIN/${TOVI_BIN_TO_LIB}")
    endif()
    if(TARGET tovi-cli)
        set_target_properties(tovi-cli PROPERTIES INSTALL_RPATH "${TOVI_INSTALL_RPATH}")
    endif()
endif()
if(WIN32)
    install(FILES include/tovi.def DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
endif()

set(TOVI_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tovi)
install(EXPORT toviTargets NAMESPACE tovi:: DESTINATION ${TOVI_CMAKE_DIR} COMPONENT development)
configure_package_config_file(cmake/toviConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/toviConfig.cmake
    INSTALL_DESTINATION ${TOVI_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/toviConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/toviConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/toviConfigVersion.cmake
    DESTINATION ${TOVI_CMAKE_DIR} COMPONENT development)

if(WIN32)
    set(TOVI_PC_LIBNAME ToviDLL)
else()
    set(TOVI_PC_LIBNAME tovi)
endif()
# The prefix is found from the .pc file's own place, so that `cmake --install --prefix` anywhere
# works; the packages, which install into /usr, say /usr, so that pkg-config prints the system's
# plain paths (and leaves them out, as it does for every system folder).
file(RELATIVE_PATH TOVI_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" TOVI_PC_TO_PREFIX "${TOVI_PC_TO_PREFIX}")
set(TOVI_PC_PREFIX "\${pcfiledir}/${TOVI_PC_TO_PREFIX}")
configure_file(cmake/tovi.pc.in ${CMAKE_CURRENT_BINARY_DIR}/tovi.pc @ONLY)
set(TOVI_PC_PREFIX /usr)
configure_file(cmake/tovi.pc.in ${CMAKE_CURRENT_BINARY_DIR}/pc-usr/tovi.pc @ONLY)
install(CODE "
    set(tovi_pc_dir ${CMAKE_CURRENT_BINARY_DIR})
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
        set(tovi_pc_dir ${CMAKE_CURRENT_BINARY_DIR}/pc-usr)
    endif()
    file(INSTALL \${tovi_pc_dir}/tovi.pc
        DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")"
    COMPONENT development)
