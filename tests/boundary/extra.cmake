# The harness loads the built module at run time, as a host does, and
# paints reference pictures itself (SetRect comes from the platform library).
target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS} ${E00_PLATFORM_LIBS})
add_dependencies(${target} e00flt)
if(NOT E00_WINDOWS)
  # The module exports the four entry points and nothing else.
  add_test(NAME boundary_exports
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/exports.sh $<TARGET_FILE:e00flt>)
  # It brings no C++ runtime into the host's process; a sanitized build
  # needs the sanitizers' runtimes besides.
  set(runtime_build "")
  if(E00_SANITIZE OR E00_TSAN)
    set(runtime_build sanitized)
  endif()
  add_test(NAME boundary_runtime
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/runtime.sh $<TARGET_FILE:e00flt> ${runtime_build})
endif()
