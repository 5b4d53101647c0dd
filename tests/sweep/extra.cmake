# The sweeps call the four exports directly from the filter's static core,
# with the small coverages of this folder.
target_link_libraries(${target} PRIVATE e00core)
target_compile_definitions(${target} PRIVATE SWEEP_FIXTURES_DIR="${CMAKE_CURRENT_LIST_DIR}/fixtures")
