# The workers load the built module at run time, as a host does.
find_package(Threads REQUIRED)
target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS} ${E00_PLATFORM_LIBS} Threads::Threads)
add_dependencies(${target} e00flt)
