target_link_libraries(${target} PRIVATE infotables)
