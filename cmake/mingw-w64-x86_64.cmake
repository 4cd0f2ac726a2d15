# Cross-building tessik.exe for 64-bit Windows with Debian's MinGW-w64
# compilers (g++-mingw-w64-x86-64-posix: the POSIX thread model, which
# std::thread needs) and the zlib of libz-mingw-w64-dev.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TESSIK_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TESSIK_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSIK_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSIK_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TESSIK_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
