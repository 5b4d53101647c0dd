target_link_libraries(${target} PRIVATE e00grid)
