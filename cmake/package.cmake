# Release packages of the native build: man pages made from --help, the guides, and CPack's
# Debian generator for tovi_<version>_amd64.deb (library with its SONAME link, header, CMake
# package, tovi.pc, tovi, tovi-sim, man pages, the default key dictionary). scripts/package
# makes it with `cpack -G DEB` in a build configured for /usr.
if(CMAKE_CROSSCOMPILING OR NOT UNIX OR NOT TARGET tovi-cli OR NOT TARGET tovi-sim)
    return()
endif()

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
add_custom_target(tovi_man_pages ALL DEPENDS ${tovi_man_pages})
install(FILES ${tovi_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md docs/windows.md docs/cli.md docs/sim.md docs/layouts.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME tovi)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ToviDLL")
set(CPACK_PACKAGE_CONTACT "ToviDLL developers <tovi@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "contactless card reader library (libtovi.so.1), its CLI tovi and the virtual reader tovi-sim")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Host library for a contactless reader of MIFARE Classic 1K cards on a serial port, with\n"
    "its C header, CMake package and pkg-config file; the tovi command-line tool; and tovi-sim,\n"
    "a virtual reader on a pseudo-terminal for building and testing hosts without hardware.")
set(CPACK_GENERATOR DEB)  # into /usr, CPack's default for it, whatever the build's prefix
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies from the ELF files (libc6, libstdc++6, libgcc-s1); the package's own library
# is found in the package, and a shlibs file is made for the packages that link it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The loader's cache learns of the library at install and removal.
file(WRITE ${PROJECT_BINARY_DIR}/package/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/package/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_SOURCE_IGNORE_FILES "/build/;/\\\\.git/")
include(CPack)
