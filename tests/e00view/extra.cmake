# End-to-end: the tests run the built e00view, which loads the built filter module.
if(TARGET e00view)
  add_dependencies(${target} e00view e00flt)
endif()
find_package(PNG REQUIRED)
target_link_libraries(${target} PRIVATE PNG::PNG)
target_compile_definitions(${target} PRIVATE E00VIEW_EXPECTED_VERSION="${PROJECT_VERSION}")
