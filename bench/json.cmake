# Reply rendering: decoding and pretty-printing large results, next to jq on the same input.
# Run with: cmake --build <dir> --target json_bench_run
if(NOT WIN32)
  add_executable(json_bench ${CMAKE_CURRENT_LIST_DIR}/json_bench.cc)
  target_link_libraries(json_bench PRIVATE velmor_json)
  set_target_properties(json_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_custom_target(json_bench_run
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/json_bench.sh $<TARGET_FILE:json_bench> 16 128
    DEPENDS json_bench
    USES_TERMINAL)
endif()
