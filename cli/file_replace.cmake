# Whole-file replacement (cli/src/platform/file_replace.h), shared by the CLI, the workbench and
# the virtual reader: each of them writes card files and dumps.
if(NOT TARGET tovi_file_replace)
    if(WIN32)
        add_library(tovi_file_replace STATIC ${CMAKE_CURRENT_LIST_DIR}/src/platform/file_replace_win32.cpp)
    else()
        add_library(tovi_file_replace STATIC ${CMAKE_CURRENT_LIST_DIR}/src/platform/file_replace_posix.cpp)
    endif()
    target_include_directories(tovi_file_replace PUBLIC ${CMAKE_CURRENT_LIST_DIR}/src/platform)
    target_link_libraries(tovi_file_replace PRIVATE tovi_warnings)
endif()
