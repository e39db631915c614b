# velmor-server under load: our load generator against it, redis-benchmark against a local
# redis-server for the record, and the client's round trips against it next to the
# ping-pong client. Run with: cmake --build <dir> --target server_bench
if(NOT WIN32)
  add_executable(loadgen ${CMAKE_CURRENT_LIST_DIR}/loadgen.cc)
  target_link_libraries(loadgen PRIVATE velmor_comm velmor_settings)
  set_target_properties(loadgen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_custom_target(server_bench
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/server_bench.sh ${CMAKE_BINARY_DIR} 50 10000 100000 5
    DEPENDS velmor-server loadgen Velmor-cli pingpong_client
    USES_TERMINAL)
endif()

# The slowest KEYS a client can send (hostile patterns of the longest accepted length against
# a 1 MiB key), and how long it holds up the other clients; fails past one second.
# Run with: cmake --build <dir> --target server_keys_bench
if(TARGET velmor-server)
  add_executable(server_keys ${CMAKE_CURRENT_LIST_DIR}/server_keys_bench.cc)
  target_link_libraries(server_keys PRIVATE velmor_comm velmor_net Threads::Threads)
  set_target_properties(server_keys PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_custom_target(server_keys_bench
    COMMAND server_keys $<TARGET_FILE:velmor-server>
    DEPENDS server_keys velmor-server
    USES_TERMINAL)
endif()
