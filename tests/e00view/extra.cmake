# End-to-end: the tests run the built e00view, which loads the built filter module.
if(TARGET e00view)
  add_dependencies(${target} e00view e00flt)
endif()
find_package(PNG REQUIRED)
target_link_libraries(${target} PRIVATE PNG::PNG)
target_compile_definitions(${target} PRIVATE E00VIEW_EXPECTED_VERSION="${PROJECT_VERSION}")
# The GeoPackage tests run where e00view was built with SQLite.
if(TARGET e00view_core)
  get_target_property(core_definitions e00view_core INTERFACE_COMPILE_DEFINITIONS)
  if(core_definitions MATCHES "E00VIEW_WRITES_GPKG")
    target_compile_definitions(${target} PRIVATE E00VIEW_WRITES_GPKG)
    # To leave what a crashed SQLite program leaves, and read the result back.
    find_package(SQLite3 REQUIRED)
    target_link_libraries(${target} PRIVATE SQLite::SQLite3)
  endif()
  if(core_definitions MATCHES "E00VIEW_WRITES_GEOTIFF")
    target_compile_definitions(${target} PRIVATE E00VIEW_WRITES_GEOTIFF)
  endif()
endif()
# The SVG output in a real browser, against the PNG render; skipped (77)
# where Chromium is not installed. E00_CHROMIUM names another browser.
set(E00_CHROMIUM "$ENV{E00_CHROMIUM}" CACHE FILEPATH "the Chromium the browser check runs; empty: chromium on PATH")
add_test(NAME e00view_browser
         COMMAND sh ${dir}/browser_check.sh ${CMAKE_BINARY_DIR}/bin "" ${CMAKE_BINARY_DIR}/browser_check)
set_tests_properties(e00view_browser PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
if(E00_CHROMIUM)
  set_tests_properties(e00view_browser PROPERTIES ENVIRONMENT "E00_CHROMIUM=${E00_CHROMIUM}")
endif()
# A browser that is there but cannot start must fail the check, not skip it.
add_test(NAME e00view_browser_broken
         COMMAND sh ${dir}/browser_check.sh ${CMAKE_BINARY_DIR}/bin)
set_tests_properties(e00view_browser_broken PROPERTIES
  ENVIRONMENT "E00_CHROMIUM=${dir}/fake_broken_browser.sh"
  PASS_REGULAR_EXPRESSION "FAIL: .*fake_broken_browser.sh is installed but did not start or stopped early .exit status 127.; its last words:.*libnss3"
  TIMEOUT 60)
# convert's layers read back by python, against a walk of each PAL record,
# shapely's validity and, where it is installed, GDAL layer by layer. Debian's
# python3 is the one with python3-shapely, whatever python3 comes first on PATH.
file(GLOB GEOJSON_FIXTURES ${CMAKE_SOURCE_DIR}/tests/fixtures/*.e00)
find_program(E00_DEBIAN_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT E00_DEBIAN_PYTHON3)
  set(E00_DEBIAN_PYTHON3 python3)
endif()
add_test(NAME e00view_geojson
         COMMAND ${E00_DEBIAN_PYTHON3} ${dir}/geojson_check.py ${CMAKE_BINARY_DIR}/bin/e00view ${CMAKE_BINARY_DIR}/geojson_check
                 ${E00_CORPUS_DIR} ${GEOJSON_FIXTURES})
set_tests_properties(e00view_geojson PROPERTIES TIMEOUT 600)
# A name ending .bmp gets a BMP, the same picture as the PNG.
add_test(NAME e00view_bmp
         COMMAND sh ${dir}/bmp_check.sh ${CMAKE_BINARY_DIR}/bin ${CMAKE_SOURCE_DIR}/tests/fixtures/e00view_polygons.e00)
# A stat that fails with EOVERFLOW for chosen paths, loaded into e00view by
# file_system_test.cpp where no file system at hand hands out such a failure.
add_library(e00view_stat_shim SHARED ${dir}/stat_overflow_shim.c)
target_link_libraries(e00view_stat_shim PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(${target} e00view_stat_shim)
target_compile_definitions(${target} PRIVATE E00VIEW_STAT_SHIM="$<TARGET_FILE:e00view_stat_shim>")
# convert's longitude/latitude against GDAL's ogr2ogr -lco RFC7946=YES, for
# every corpus file and fixture with a PRJ section; skipped (77) without GDAL.
file(GLOB PRJ_FIXTURES ${CMAKE_SOURCE_DIR}/tests/fixtures/*.e00 ${CMAKE_SOURCE_DIR}/tests/fixtures/*/*.e00)
# The grid exports hold no shapes to place; grid_test.cpp reads their GeoTIFFs' CRS.
list(FILTER PRJ_FIXTURES EXCLUDE REGEX "/fixtures/grids/")
add_test(NAME e00view_lonlat
         COMMAND python3 ${dir}/lonlat_check.py ${CMAKE_BINARY_DIR}/bin/e00view ${CMAKE_BINARY_DIR}/lonlat_check
                 ${E00_CORPUS_DIR} ${PRJ_FIXTURES})
set_tests_properties(e00view_lonlat PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
# Renames a file over an input right before its Nth open, loaded into
# e00view by changed_input_test.cpp: a replacement between the filter's
# read and e00view's own, without a race.
add_library(e00view_replace_shim SHARED ${dir}/replace_on_open_shim.c)
target_link_libraries(e00view_replace_shim PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(${target} e00view_replace_shim)
target_compile_definitions(${target} PRIVATE E00VIEW_REPLACE_SHIM="$<TARGET_FILE:e00view_replace_shim>")
