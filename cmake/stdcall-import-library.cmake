# Remakes the import library of the 32-bit ToviDLL.dll. The DLL exports undecorated names
# (--kill-at), but callers compiled against tovi.h reference __stdcall symbols such as
# _imp__OpenComm@8; dlltool -k makes an import library that has those symbols and imports the
# undecorated names. The stack sizes come from the library's own objects.
#   cmake -DNM=... -DDLLTOOL=... -DDEF_FILE=... -DCORE_ARCHIVE=... -DDLL_NAME=...
#         -DIMPORT_LIBRARY=... -DWORK_DEF=... -P stdcall-import-library.cmake
execute_process(COMMAND ${NM} -g --defined-only ${CORE_ARCHIVE} OUTPUT_VARIABLE symbols
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${CORE_ARCHIVE}")
endif()

file(STRINGS ${DEF_FILE} entries REGEX "@[0-9]+")
set(decorated "LIBRARY ${DLL_NAME}\nEXPORTS\n")
foreach(entry IN LISTS entries)
    string(REGEX MATCH "^[ \t]*([A-Za-z_0-9]+)[ \t]+@([0-9]+)" _ "${entry}")
    set(name ${CMAKE_MATCH_1})
    set(ordinal ${CMAKE_MATCH_2})
    if(NOT symbols MATCHES " T _${name}(@[0-9]+)\n")
        message(FATAL_ERROR "${name} is in ${DEF_FILE} but no __stdcall function of the library")
    endif()
    string(APPEND decorated "    ${name}${CMAKE_MATCH_1} @${ordinal}\n")
endforeach()
file(WRITE ${WORK_DEF} "${decorated}")

execute_process(COMMAND ${DLLTOOL} -k -d ${WORK_DEF} -D ${DLL_NAME} -l ${IMPORT_LIBRARY}
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${DLLTOOL} could not make ${IMPORT_LIBRARY}")
endif()
