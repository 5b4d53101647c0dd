# Windows, 32-bit x86, with Debian's MinGW-w64 cross compiler (g++-mingw-w64-i686).
# The posix thread model, because the kernels use std::mutex and std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(E00_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${E00_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${E00_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${E00_MINGW_PREFIX}-windres)
set(CMAKE_AR ${E00_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${E00_MINGW_PREFIX}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${E00_MINGW_PREFIX})
# The libraries built from Debian's sources (scripts/mingw-deps.sh) sit in a
# prefix of their own, searched after the system's MinGW root.
if(E00_MINGW_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${E00_MINGW_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread go into every module, so that the DLLs and
# programs run on a bare Windows (or Wine) with no compiler runtime beside them.
# Their symbols stay private: a module exports only what its .def file lists.
set(E00_MINGW_STATIC "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${E00_MINGW_STATIC}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${E00_MINGW_STATIC} -Wl,--exclude-libs,ALL")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${E00_MINGW_STATIC} -Wl,--exclude-libs,ALL")
