# Everything that differs between the Linux i386 and the Windows i686 builds.
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
  message(FATAL_ERROR "configure with a 32-bit toolchain file: cmake/linux-i386.cmake or cmake/mingw-i686.cmake")
endif()

if(WIN32)
  set(E00_WINDOWS ON)
  set(E00_PLATFORM_LIBS user32)
  # ctest runs the Windows programs under Wine, in a prefix of this build's own.
  set(E00_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/windows/wine-run.sh ${E00_WINEPREFIX})
  include(${CMAKE_CURRENT_LIST_DIR}/MingwDeps.cmake)
else()
  set(E00_WINDOWS OFF)
  set(E00_PLATFORM_LIBS win32shim)
endif()

set(E00_WARNINGS -Wall -Wextra -Wno-unused-parameter)

# Host-side code (everything under tools/, tests/, bench/ and fuzz/) sees
# files past 2 GiB, 64-bit inode numbers and times past 2038: in a 32-bit
# glibc program without them stat fails with EOVERFLOW on a large file, on a
# file system that hands out 64-bit inode numbers (XFS, NFS) and on a file
# dated after 2038. glibc takes _TIME_BITS only with _FILE_OFFSET_BITS. On
# Windows the hosts call _wstat64 and its kin themselves, and time_t is 64
# bits already. The filter module keeps to the kernels' files and takes none.
if(E00_WINDOWS)
  set(E00_HOST_DEFINITIONS)
else()
  set(E00_HOST_DEFINITIONS _FILE_OFFSET_BITS=64 _TIME_BITS=64)
endif()

# x87 arithmetic keeps extended precision until a register spills, so results
# depend on code generation; SSE2 doubles give both builds the same bits.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-msse2 -mfpmath=sse)
endif()

option(E00_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(E00_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()
option(E00_TSAN "Build with ThreadSanitizer" OFF)
if(E00_TSAN)
  add_compile_options(-fsanitize=thread -g)
  add_link_options(-fsanitize=thread)
endif()
