# The filter's decimal conversion: Debian's header-only fast_float
# (libfast-float-dev). The header lives in the build machine's /usr/include,
# which the MinGW cross build must not search as a whole, so only its folder
# is made visible, through a link in the build tree.
find_path(E00_FAST_FLOAT_ROOT fast_float/fast_float.h
          PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH)
if(NOT E00_FAST_FLOAT_ROOT)
  message(FATAL_ERROR "fast_float/fast_float.h not found; run 'make deps' (libfast-float-dev)")
endif()
set(E00_FAST_FLOAT_INCLUDE ${CMAKE_BINARY_DIR}/include/fast-float)
if(NOT EXISTS ${E00_FAST_FLOAT_INCLUDE}/fast_float)
  file(MAKE_DIRECTORY ${E00_FAST_FLOAT_INCLUDE})
  file(CREATE_LINK ${E00_FAST_FLOAT_ROOT}/fast_float ${E00_FAST_FLOAT_INCLUDE}/fast_float SYMBOLIC)
endif()
