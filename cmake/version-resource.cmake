# The version resource of the Windows binaries, from the project's version alone
# (cmake/version.rc.in): tovi_version_resource(TARGET FILE_NAME DLL|APP "description").
if(WIN32)
    enable_language(RC)
endif()

function(tovi_version_resource target file_name kind description)
    if(NOT WIN32)
        return()
    endif()
    get_filename_component(TOVI_RC_NAME ${file_name} NAME_WE)
    set(TOVI_RC_FILE ${file_name})
    set(TOVI_RC_FILE_TYPE VFT_${kind})
    set(TOVI_RC_DESCRIPTION "${description}")
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
endfunction()
