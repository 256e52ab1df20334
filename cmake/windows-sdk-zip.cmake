# cmake -P script: ToviDLL-<version>-windows.zip from the two MinGW-w64 builds.
#   cmake -DX64_DIR=build/mingw-x64 -DX86_DIR=build/mingw-x86 -DSOURCE_DIR=. -DVERSION=1.0.0
#         -DOUTPUT_DIR=... -P windows-sdk-zip.cmake
# x64/ and x86/ each hold ToviDLL.dll, ToviDLL.lib (the import library, for MinGW's -lToviDLL
# and MSVC's linker alike), ToviDLL.def (on x86 the decorated __stdcall names, which
# toolchains that make their own import library need) and tovi.exe, beside the DLL it loads.
# docs/windows.md is the archive's README, beside the guides it links (api.md, cli.md), the
# licence, the changelog and CONTENTS.txt, which says what is where; dotnet/ and delphi/ hold the
# C# and Delphi declarations.
foreach(variable X64_DIR X86_DIR SOURCE_DIR VERSION OUTPUT_DIR)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "windows-sdk-zip.cmake needs -D${variable}=...")
    endif()
endforeach()

set(name ToviDLL-${VERSION}-windows)
set(stage ${OUTPUT_DIR}/${name})
file(REMOVE_RECURSE ${stage} ${OUTPUT_DIR}/${name}.zip)

function(stripped_copy strip from to)
    if(NOT EXISTS ${from})
        message(FATAL_ERROR "missing ${from}: build its MinGW-w64 preset first")
    endif()
    execute_process(COMMAND ${strip} --strip-debug -o ${to} ${from} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${strip} failed on ${from}")
    endif()
endfunction()

function(copy_to from to)
    if(NOT EXISTS ${from})
        message(FATAL_ERROR "missing ${from}: build its MinGW-w64 preset first")
    endif()
    configure_file(${from} ${to} COPYONLY)
endfunction()

# The import libraries are made by llvm-dlltool in the short import format that MSVC's lib.exe
# writes: GNU dlltool's long format lacks the SafeSEH mark, so an x86 MSVC project (which links
# with /SAFESEH) would refuse it. Without llvm-dlltool the MinGW build's own are taken.
file(GLOB llvm_bins /usr/lib/llvm-*/bin)
find_program(LLVM_DLLTOOL NAMES llvm-dlltool PATHS ${llvm_bins})
if(NOT LLVM_DLLTOOL)
    message(WARNING "no llvm-dlltool (llvm-14): the archive's import libraries are MinGW's, "
                    "which MSVC refuses on x86 under /SAFESEH")
endif()

foreach(arch x64 x86)
    string(TOUPPER ${arch} ARCH)
    set(build ${${ARCH}_DIR})
    if(arch STREQUAL "x64")
        set(strip x86_64-w64-mingw32-strip)
        set(def ${SOURCE_DIR}/include/tovi.def)
    else()
        set(strip i686-w64-mingw32-strip)
        set(def ${build}/src/ToviDLL-stdcall.def)
    endif()
    file(MAKE_DIRECTORY ${stage}/${arch})
    stripped_copy(${strip} ${build}/src/ToviDLL.dll ${stage}/${arch}/ToviDLL.dll)
    copy_to(${def} ${stage}/${arch}/ToviDLL.def)
    if(LLVM_DLLTOOL)
        if(arch STREQUAL "x64")
            set(dlltool_args -m i386:x86-64)
        else()
            set(dlltool_args -m i386 -k)  # -k: the decorated symbols import the plain names
        endif()
        execute_process(COMMAND ${LLVM_DLLTOOL} ${dlltool_args} -d ${def} -D ToviDLL.dll
                -l ${stage}/${arch}/ToviDLL.lib RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "llvm-dlltool could not make the ${arch} import library")
        endif()
    else()
        copy_to(${build}/src/libToviDLL.dll.a ${stage}/${arch}/ToviDLL.lib)
    endif()
endforeach()
stripped_copy(x86_64-w64-mingw32-strip ${X64_DIR}/cli/tovi.exe ${stage}/x64/tovi.exe)
stripped_copy(i686-w64-mingw32-strip ${X86_DIR}/cli/tovi.exe ${stage}/x86/tovi.exe)

copy_to(${SOURCE_DIR}/include/tovi.h ${stage}/include/tovi.h)
# The guides with links that work inside the archive.
find_program(PYTHON3 NAMES python3 REQUIRED)
execute_process(COMMAND ${PYTHON3} ${SOURCE_DIR}/cmake/debian/doc-tree.py ${SOURCE_DIR}
        ${stage}/docs-staged docs/windows.md=README.md docs/api.md=api.md docs/cli.md=cli.md
        LICENSE=LICENSE.txt CHANGELOG.md=CHANGELOG.md bindings/delphi/README.md=delphi/README.md
    RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not stage the guides")
endif()
file(GLOB staged ${stage}/docs-staged/*)
file(COPY ${staged} DESTINATION ${stage})
file(REMOVE_RECURSE ${stage}/docs-staged)
configure_file(${SOURCE_DIR}/cmake/windows-sdk-contents.txt.in ${stage}/CONTENTS.txt @ONLY
    NEWLINE_STYLE CRLF)
copy_to(${SOURCE_DIR}/examples/card_road.c ${stage}/examples/card_road.c)
copy_to(${SOURCE_DIR}/bindings/dotnet/Tovi.cs ${stage}/dotnet/Tovi.cs)
copy_to(${SOURCE_DIR}/bindings/delphi/Tovi.pas ${stage}/delphi/Tovi.pas)

execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${name}.zip --format=zip ${name}
    WORKING_DIRECTORY ${OUTPUT_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not make ${name}.zip")
endif()
file(REMOVE_RECURSE ${stage})
message(STATUS "${OUTPUT_DIR}/${name}.zip")
