# The wire codec and framed reads over loopback. Run: <build>/bench/wire_bench
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(wire_bench ${CMAKE_CURRENT_LIST_DIR}/wire_bench.cc)
  target_link_libraries(wire_bench PRIVATE velmor_handler benchmark::benchmark velmor_settings)
  set_target_properties(wire_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
