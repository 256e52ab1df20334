# Writes a header that lists every TOVI_E_* result tovi.h defines, so that a test can walk them
# all: a result added to the header without a text fails that test instead of passing unseen.
# Run as: cmake -DHEADER=include/tovi.h -DOUTPUT=result_codes.h -P result_codes.cmake
file(STRINGS "${HEADER}" lines REGEX "^[ \t]*#[ \t]*define[ \t]+TOVI_E_")
set(entries "")
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[ \t]*#[ \t]*define[ \t]+(TOVI_E_[A-Z0-9_]+)[ \t]+\\(-[0-9]+\\)")
        # A define this reader cannot take would drop out of the list silently.
        message(FATAL_ERROR "${HEADER}: a result define of an unexpected form: ${line}")
    endif()
    string(APPEND entries "    {\"${CMAKE_MATCH_1}\", ${CMAKE_MATCH_1}},\n")
endforeach()
if(entries STREQUAL "")
    message(FATAL_ERROR "${HEADER}: no TOVI_E_ results found")
endif()
set(text "// Made from tovi.h by result_codes.cmake at build time.\n#pragma once\n\n#include \"tovi.h\"\n\n")
string(APPEND text "namespace tovi::test {\nstruct ResultCode {\n    const char* name;\n    int value;\n};\n")
string(APPEND text "inline constexpr ResultCode kHeaderResults[] = {\n${entries}};\n}  // namespace tovi::test\n")
# Rewritten only on a change, so that the tests are not rebuilt for nothing.
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${text}" @ONLY)
