# Reply rendering: decoding and pretty-printing large results, next to jq on the same input, and
# end to end through the client and the local server.
# Run with: cmake --build <dir> --target json_bench_run
if(NOT WIN32)
  add_executable(json_bench ${CMAKE_CURRENT_LIST_DIR}/json_bench.cc)
  target_link_libraries(json_bench PRIVATE velmor_json velmor_settings)
  set_target_properties(json_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_custom_target(json_bench_run
    COMMAND ${CMAKE_COMMAND} -E env CLI=$<TARGET_FILE:Velmor-cli> SERVER=$<TARGET_FILE:velmor-server>
            bash ${CMAKE_CURRENT_LIST_DIR}/json_bench.sh $<TARGET_FILE:json_bench> 16 128
    DEPENDS json_bench Velmor-cli velmor-server
    USES_TERMINAL)
endif()
