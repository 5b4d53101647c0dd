# End-to-end: the tests run the built e00view, which loads the built filter module.
if(TARGET e00view)
  add_dependencies(${target} e00view e00flt)
endif()
find_package(PNG REQUIRED)
target_link_libraries(${target} PRIVATE PNG::PNG)
target_compile_definitions(${target} PRIVATE E00VIEW_EXPECTED_VERSION="${PROJECT_VERSION}")
# The SVG output in a real browser, against the PNG render; skipped (77)
# where Chromium is not installed.
add_test(NAME e00view_browser
         COMMAND sh ${dir}/browser_check.sh ${CMAKE_BINARY_DIR}/bin "" ${CMAKE_BINARY_DIR}/browser_check)
set_tests_properties(e00view_browser PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
# convert's GeoJSON read back by python, against a walk of each PAL record
# and, where it is installed, against GDAL's ogr2ogr.
file(GLOB GEOJSON_FIXTURES ${CMAKE_SOURCE_DIR}/tests/fixtures/*.e00)
add_test(NAME e00view_geojson
         COMMAND python3 ${dir}/geojson_check.py ${CMAKE_BINARY_DIR}/bin/e00view ${CMAKE_BINARY_DIR}/geojson_check
                 ${E00_CORPUS_DIR} ${GEOJSON_FIXTURES})
set_tests_properties(e00view_geojson PROPERTIES TIMEOUT 600)
