# Cross-building for 64-bit Windows with Debian's MinGW-w64 compiler, the
# posix thread model (the win32 one has no std::thread), static runtime: the
# programs need nothing beside the system's own DLLs. Tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VORLANE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VORLANE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORLANE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VORLANE_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VORLANE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The C library's printf family as C99 has it (%zu, %lld), not msvcrt's.
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
find_program(VORLANE_WINE wine)
if(VORLANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VORLANE_WINE})
endif()
