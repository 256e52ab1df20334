# cmake -P script: the Debian symbols file of libtovi1 from include/tovi.def, so that it names
# every export the library has, each with the version that brought it.
#   cmake -DDEF_FILE=include/tovi.def -DPACKAGE=libtovi1 -DDEV_PACKAGE=libtovi-dev
#         -DVERSION=1.0.0 "-DRELEASES=1.0.0=30" -DOUTPUT=.../symbols -P symbols.cmake
# RELEASES lists, oldest first, each release with the highest ordinal it exported; an export
# past the last of them is new in VERSION.
file(STRINGS ${DEF_FILE} lines REGEX "@[0-9]+")
set(entries "")
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[ \t]*([A-Za-z_][A-Za-z_0-9]*)[ \t]+@([0-9]+)")
        message(FATAL_ERROR "${DEF_FILE}: cannot read the export line '${line}'")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(ordinal ${CMAKE_MATCH_2})
    set(since ${VERSION})
    foreach(release IN LISTS RELEASES)
        string(REPLACE "=" ";" release "${release}")
        list(GET release 0 release_version)
        list(GET release 1 last_ordinal)
        if(ordinal LESS_EQUAL last_ordinal)
            set(since ${release_version})
            break()
        endif()
    endforeach()
    list(APPEND entries " ${name}@Base ${since}")
endforeach()
list(SORT entries)
list(JOIN entries "\n" entries)
file(WRITE ${OUTPUT}.new
    "libtovi.so.1 ${PACKAGE} #MINVER#\n* Build-Depends-Package: ${DEV_PACKAGE}\n${entries}\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
