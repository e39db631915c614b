# Start-up time of `Velmor-cli version` against a C++ hello-world linked statically against
# the C++ runtime. Build both targets, then run bench/startup.sh <build dir>.
add_executable(startup_hello ${CMAKE_CURRENT_LIST_DIR}/startup_hello.cc)
target_link_libraries(startup_hello PRIVATE velmor_settings)
velmor_static_runtime(startup_hello)
set_target_properties(startup_hello PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_custom_target(bench_startup
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/startup.sh ${CMAKE_BINARY_DIR}
  DEPENDS Velmor-cli startup_hello
  USES_TERMINAL)
