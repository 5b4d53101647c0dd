target_link_libraries(${target} PRIVATE e00decomp)
