# The Debian packages of the native build, one per install component (cmake/install.cmake):
#   libtovi1     runtime       the shared library libtovi.so.1
#   libtovi-dev  development   tovi.h, the libtovi.so link, tovi.pc, the CMake package, tovi(3)
#   tovi         tools         tovi, tovi-sim, their manual pages, the key dictionary, the guides
# Each carries the copyright file (machine-readable), the changelog made from CHANGELOG.md, and
# lintian's verdict on them is tested (tests/package). scripts/package makes them with
# `cpack -G DEB` in a build configured for /usr.
if(CMAKE_CROSSCOMPILING OR NOT UNIX OR NOT TARGET tovi-cli OR NOT TARGET tovi-sim)
    return()
endif()
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_FOUND)
    message(WARNING "no python3: the Debian packages are not made")
    return()
endif()

# The packages, by install component. Another package is one more entry here, its install()
# rules given COMPONENT <name>, and its CPACK_DEBIAN_<NAME>_* lines below.
set(TOVI_DEB_COMPONENTS runtime development tools)
set(TOVI_DEB_PACKAGE_runtime libtovi1)
set(TOVI_DEB_PACKAGE_development libtovi-dev)
set(TOVI_DEB_PACKAGE_tools tovi)
# The last ordinal of include/tovi.def each release exported, oldest first: the symbols file
# gives every export the release that brought it (an export past these is new in this version).
set(TOVI_RELEASE_ORDINALS "1.0.0=30")

set(TOVI_MAINTAINER "ToviDLL authors <tovidll@example.org>" CACHE STRING
    "Maintainer of the Debian packages, as Name <address>")
set(package_dir ${PROJECT_BINARY_DIR}/package)
set(doc_root ${CMAKE_INSTALL_DATAROOTDIR}/doc)

# Manual pages: tovi(1) and tovi-sim(1) from their --help.
set(man_dir ${PROJECT_BINARY_DIR}/man)
set(tovi_man_pages "")
foreach(program IN ITEMS "tovi-cli;tovi;read, write, dump and manage MIFARE Classic 1K cards on the reader"
                         "tovi-sim;tovi-sim;a virtual contactless card reader on a pseudo-terminal")
    list(GET program 0 target)
    list(GET program 1 name)
    list(GET program 2 summary)
    set(page ${man_dir}/${name}.1.gz)
    # Sections --help does not hold, where the program has them.
    set(sections ${PROJECT_SOURCE_DIR}/cli/man/${name}-sections.roff)
    set(sections_arg "")
    if(EXISTS ${sections})
        set(sections_arg -DSECTIONS=${sections})
    else()
        set(sections "")
    endif()
    add_custom_command(OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DNAME=${name}
            "-DSUMMARY=${summary}" -DVERSION=${PROJECT_VERSION} -DOUTPUT=${page} ${sections_arg}
            -P ${PROJECT_SOURCE_DIR}/cmake/help-man-page.cmake
        DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/help-man-page.cmake ${sections}
        COMMENT "Man page of ${name} from its --help" VERBATIM)
    list(APPEND tovi_man_pages ${page})
endforeach()
install(FILES ${tovi_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
# tovi(3) from docs/api.md, the reference made from the header's comments.
set(api_page ${man_dir}/tovi.3.gz)
add_custom_command(OUTPUT ${api_page}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/debian/api-man-page.py
        ${PROJECT_SOURCE_DIR}/docs/api.md ${PROJECT_VERSION} ${api_page}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/api.md ${PROJECT_SOURCE_DIR}/cmake/debian/api-man-page.py
    COMMENT "Man page tovi(3) from docs/api.md" VERBATIM)
list(APPEND tovi_man_pages ${api_page})
install(FILES ${api_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)

# The copyright file and the changelog, in every package's doc folder.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" license "${license}")
string(REGEX REPLACE "\n+$" "" license "${license}")
string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " license "${license}")
set(TOVI_LICENSE_TEXT " ${license}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${package_dir}/copyright @ONLY)
set(changelog ${package_dir}/changelog.gz)
add_custom_command(OUTPUT ${changelog}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/debian/changelog.py
        ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_NAME} ${PROJECT_VERSION} ${TOVI_MAINTAINER}
        ${changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian/changelog.py
    COMMENT "Debian changelog from CHANGELOG.md" VERBATIM)
foreach(component IN LISTS TOVI_DEB_COMPONENTS)
    install(FILES ${package_dir}/copyright ${changelog}
        DESTINATION ${doc_root}/${TOVI_DEB_PACKAGE_${component}} COMPONENT ${component})
endforeach()

# The guides, with the README, under /usr/share/doc/tovi; their links are made to work there.
file(GLOB guides RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)
set(doc_files README.md ${guides})
set(doc_tree ${package_dir}/doc-tree)
list(TRANSFORM doc_files PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE doc_sources)
add_custom_command(OUTPUT ${doc_tree}/README.md
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/debian/doc-tree.py
        ${PROJECT_SOURCE_DIR} ${doc_tree} ${doc_files}
    DEPENDS ${doc_sources} ${PROJECT_SOURCE_DIR}/cmake/debian/doc-tree.py
    COMMENT "The guides as /usr/share/doc/tovi holds them" VERBATIM)
install(DIRECTORY ${doc_tree}/ DESTINATION ${doc_root}/tovi COMPONENT tools)
install(FILES examples/card_road.c DESTINATION ${doc_root}/libtovi-dev/examples
    COMPONENT development)

# libtovi1's control files: the symbols file from tovi.def, shlibs, and the ldconfig trigger.
set(symbols ${package_dir}/libtovi1/symbols)
add_custom_command(OUTPUT ${symbols}
    COMMAND ${CMAKE_COMMAND} -DDEF_FILE=${PROJECT_SOURCE_DIR}/include/tovi.def
        -DPACKAGE=libtovi1 -DDEV_PACKAGE=libtovi-dev -DVERSION=${PROJECT_VERSION}
        "-DRELEASES=${TOVI_RELEASE_ORDINALS}" -DOUTPUT=${symbols}
        -P ${PROJECT_SOURCE_DIR}/cmake/debian/symbols.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/include/tovi.def ${PROJECT_SOURCE_DIR}/cmake/debian/symbols.cmake
    COMMENT "Debian symbols file from tovi.def" VERBATIM)
file(WRITE ${package_dir}/libtovi1/shlibs "libtovi 1 libtovi1 (>= ${PROJECT_VERSION})\n")
file(WRITE ${package_dir}/libtovi1/triggers "activate-noawait ldconfig\n")
add_custom_target(tovi_package_files ALL
    DEPENDS ${tovi_man_pages} ${changelog} ${doc_tree}/README.md ${symbols})

# A stripped package keeps no compiler notes either (.comment), as Debian's own strip does.
find_program(TOVI_OBJCOPY NAMES objcopy)
foreach(file IN ITEMS "runtime;${CMAKE_INSTALL_LIBDIR}/libtovi.so.${PROJECT_VERSION}"
                      "tools;${CMAKE_INSTALL_BINDIR}/tovi" "tools;${CMAKE_INSTALL_BINDIR}/tovi-sim")
    list(GET file 0 component)
    list(GET file 1 path)
    if(TOVI_OBJCOPY)
        install(CODE "if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND ${TOVI_OBJCOPY} --remove-section=.comment
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${path}\" COMMAND_ERROR_IS_FATAL ANY)
        endif()" COMPONENT ${component})
    endif()
endforeach()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the ToviDLL authors")
set(CPACK_PACKAGE_CONTACT "${TOVI_MAINTAINER}")
set(CPACK_GENERATOR DEB)  # into /usr, CPack's default for it, whatever the build's prefix
# Installed for the package as into /usr itself (DESTDIR), so that install rules see /usr as
# their prefix (tovi.pc), whatever prefix the build was configured with.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${TOVI_DEB_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE ${PROJECT_NAME})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
foreach(component IN LISTS TOVI_DEB_COMPONENTS)
    string(TOUPPER ${component} COMPONENT)
    set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${TOVI_DEB_PACKAGE_${component}})
endforeach()
set(about
    "ToviDLL drives a contactless reader of MIFARE Classic 1K cards on a serial"
    "port, with ASCII hex frames: card selection and authentication, block reads"
    "and writes, value blocks, trailer updates and the access-condition report,"
    "through 30 plain C functions."
    "")
list(JOIN about "\n" about)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
string(CONCAT CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "library for a contactless card reader on a serial port\n" "${about}\n"
    "This package holds the shared library libtovi.so.1.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    "${symbols};${package_dir}/libtovi1/shlibs;${package_dir}/libtovi1/triggers")
# Its dependencies are found by dpkg-shlibdeps in cmake/debian/cpack-options.cmake.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS OFF)
file(GENERATE OUTPUT ${package_dir}/library-file.cmake
    CONTENT "set(tovi_library_file \"$<TARGET_FILE:tovi>\")\n")
set(CPACK_TOVI_LIBRARY_FILE_LIST ${package_dir}/library-file.cmake)
set(CPACK_TOVI_WORK_DIR ${package_dir})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/debian/cpack-options.cmake)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libtovi1 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS "tovi")
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "library for a contactless card reader - development files\n" "${about}\n"
    "This package holds the C header tovi.h, the libtovi.so link, the pkg-config\n"
    "file tovi.pc, the CMake package (find_package(tovi)) and the manual page.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "libtovi1 (>= ${PROJECT_VERSION})")
# The rest from the programs' ELF files (libc6, libstdc++6, libgcc-s1); libtovi.so.1 is found
# in the build and left to the line above.
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src)
string(CONCAT CPACK_DEBIAN_TOOLS_DESCRIPTION
    "command-line tool and virtual reader for contactless cards\n" "${about}\n"
    "This package holds tovi, which reads, writes, dumps and restores cards and\n"
    "serves a card workbench as a local web page; tovi-sim, a virtual reader on a\n"
    "pseudo-terminal to build and test hosts without hardware; the default key\n"
    "dictionary, the manual pages and the guides.")

set(CPACK_SOURCE_IGNORE_FILES "/build/;/\\\\.git/")
include(CPack)
