# What the two MinGW-w64 toolchains share; each sets CMAKE_SYSTEM_PROCESSOR and
# TOVI_MINGW_TRIPLE first. The -posix thread model is needed because the library uses
# std::mutex (winpthreads, linked statically).
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${TOVI_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOVI_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TOVI_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TOVI_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
