# Cost of making server text safe for a terminal, paired with the same rendering without it.
# Run with: cmake --build <dir> --target visible_bench_run
if(NOT WIN32)
  add_executable(visible_bench ${CMAKE_CURRENT_LIST_DIR}/visible_bench.cc)
  target_link_libraries(visible_bench PRIVATE velmor_handler)
  set_target_properties(visible_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_custom_target(visible_bench_run COMMAND visible_bench 16 DEPENDS visible_bench USES_TERMINAL)
endif()
