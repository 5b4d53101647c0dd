# In process: e00view's whole run from its command line, linked from its
# library, with every allocation of ours failed in turn. A batch's workers
# are the built e00view, which loads the built filter module.
if(TARGET e00view_core)
  target_link_libraries(${target} PRIVATE e00view_core)
  add_dependencies(${target} e00view e00flt)
else()
  message(WARNING "tests/${name}: e00view is not built (E00_BUILD_TOOLS=OFF), so neither is this test")
  set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
