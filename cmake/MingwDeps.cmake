# The Windows build's SQLite, libtiff, PROJ and libgeotiff: Debian ships none
# of them for MinGW, so scripts/mingw-deps.sh builds them from Debian's own
# sources into a prefix, which mk/windows.mk names in E00_MINGW_DEPS. They
# are linked statically into e00view.exe, with PROJ's proj.db beside it.
# Without the prefix the Windows build leaves GeoPackage, reprojection and
# GeoTIFF out, and says so.
set(E00_MINGW_DEPS "" CACHE PATH "Prefix of the MinGW libraries built by scripts/mingw-deps.sh (empty: build without them)")
set(E00_HAVE_MINGW_DEPS OFF)
if(NOT E00_MINGW_DEPS)
  message(STATUS "No E00_MINGW_DEPS: this Windows build has no SQLite, PROJ, libtiff or libgeotiff (mk/windows.mk builds them)")
  return()
endif()
if(NOT EXISTS ${E00_MINGW_DEPS}/.key)
  message(FATAL_ERROR "E00_MINGW_DEPS=${E00_MINGW_DEPS} is not a finished build of scripts/mingw-deps.sh")
endif()

# Searched only in that prefix (and zlib in MinGW's root), never a copy elsewhere.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(TIFF REQUIRED)
foreach(library SQLite3_LIBRARY TIFF_LIBRARY)
  if(NOT ${library} MATCHES "^${E00_MINGW_DEPS}/")
    message(FATAL_ERROR "${library} is ${${library}}, not the build in ${E00_MINGW_DEPS}")
  endif()
endforeach()
# Static libtiff leaves its Deflate codec's zlib to the program.
set_property(TARGET TIFF::TIFF APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)

foreach(library proj geotiff)
  if(NOT EXISTS ${E00_MINGW_DEPS}/lib/lib${library}.a)
    message(FATAL_ERROR "${E00_MINGW_DEPS}/lib/lib${library}.a is missing")
  endif()
  add_library(E00::${library} STATIC IMPORTED)
  set_target_properties(E00::${library} PROPERTIES IMPORTED_LOCATION ${E00_MINGW_DEPS}/lib/lib${library}.a
                        INTERFACE_INCLUDE_DIRECTORIES ${E00_MINGW_DEPS}/include)
endforeach()
# PROJ's own dependencies follow it on the link line: its database, its TIFF
# grids, and the shell's folder lookup for its user directory.
set_property(TARGET E00::proj PROPERTY INTERFACE_LINK_LIBRARIES SQLite::SQLite3 TIFF::TIFF shell32 ole32)
set_property(TARGET E00::geotiff PROPERTY INTERFACE_LINK_LIBRARIES E00::proj TIFF::TIFF)
set(E00_PROJ_DB ${E00_MINGW_DEPS}/share/proj/proj.db)
set(E00_HAVE_MINGW_DEPS ON)
message(STATUS "MinGW libraries from ${E00_MINGW_DEPS}: SQLite, libtiff, PROJ and libgeotiff, static")
