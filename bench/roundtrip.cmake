# Round trips per second through Velmor-cli against a minimal server, next to a minimal
# blocking C ping-pong client. Run with: cmake --build <dir> --target roundtrip_bench
if(NOT WIN32)
  add_executable(pingpong_server ${CMAKE_CURRENT_LIST_DIR}/pingpong_server.c)
  add_executable(pingpong_client ${CMAKE_CURRENT_LIST_DIR}/pingpong_client.c)
  target_link_libraries(pingpong_server PRIVATE velmor_settings)
  target_link_libraries(pingpong_client PRIVATE velmor_settings)
  set_target_properties(pingpong_server pingpong_client PROPERTIES
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_custom_target(roundtrip_bench
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/roundtrip.sh $<TARGET_FILE:Velmor-cli>
            $<TARGET_FILE:pingpong_server> $<TARGET_FILE:pingpong_client> 100000 3
    DEPENDS Velmor-cli pingpong_server pingpong_client
    USES_TERMINAL)
endif()
