# Header-only libraries of the build machine (CLI11, nlohmann-json, Boost) for a cross build.
# Their CMake packages are not under the cross toolchain's root, and the build machine's whole
# include folder cannot go on the cross compiler's path (its C library headers would shadow
# MinGW's), so each library's own folder is linked into a folder of the build tree that goes on
# the path alone, as a system folder so that its warnings are not ours.
#   tovi_host_header_library(CLI11::CLI11 CLI)
#   tovi_host_header_library(nlohmann_json::nlohmann_json nlohmann)
#   tovi_host_header_library(Boost::headers boost)
function(tovi_host_header_library target folder)
    if(TARGET ${target})
        return()
    endif()
    find_path(TOVI_HOST_${folder}_PARENT ${folder} PATHS /usr/include /usr/local/include
        NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(NOT TOVI_HOST_${folder}_PARENT)
        message(FATAL_ERROR "${target}: no ${folder}/ among the build machine's headers")
    endif()
    set(root ${PROJECT_BINARY_DIR}/host-headers/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${TOVI_HOST_${folder}_PARENT}/${folder} ${root}/${folder} SYMBOLIC)
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${root}
        INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${root})
endfunction()
