# The painting tests set view rectangles with SetRect, as the filter does.
target_link_libraries(${target} PRIVATE ${E00_PLATFORM_LIBS})
