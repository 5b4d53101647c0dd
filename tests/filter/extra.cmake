# The filter's internals (reader, parser, sections) are tested directly.
target_link_libraries(${target} PRIVATE e00core)
