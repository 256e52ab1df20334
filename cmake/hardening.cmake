# The hardening Debian builds its packages with, for every native optimised build: checked
# string and memory calls (fortify), a stack protector, and relocations resolved and made
# read-only at start (bind now, RELRO). Sanitized builds go without: fortify hides calls from
# AddressSanitizer, and the sanitizer builds are at -O0, where fortify does nothing.
if(CMAKE_CROSSCOMPILING OR NOT UNIX OR APPLE OR TOVI_SANITIZE OR MSVC)
    return()
endif()
set(tovi_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
add_compile_options("$<${tovi_optimised}:-U_FORTIFY_SOURCE>" "$<${tovi_optimised}:-D_FORTIFY_SOURCE=2>"
    -fstack-protector-strong)
add_link_options(LINKER:-z,relro LINKER:-z,now)
