# Process-level tests of velmor-server: the built server on a free port of 127.0.0.1,
# spoken to in raw frames.
if(NOT WIN32)
  velmor_test(NAME server_protocol_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_protocol_test.cc
    LIBS velmor_testutil
    LABELS e2e)
  add_dependencies(server_protocol_test velmor-server)
endif()

# The client and the server together, the client on a pseudo-terminal.
if(NOT WIN32)
  velmor_test(NAME e2e_session_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/e2e_session_test.cc
    LIBS velmor_testutil
    LABELS e2e)
  add_dependencies(e2e_session_test Velmor-cli velmor-server)
endif()

# scripts/run.sh with the programs of this build.
if(NOT WIN32)
  velmor_test(NAME server_run_script_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_run_script_test.cc
    LIBS velmor_testutil
    LABELS e2e)
  add_dependencies(server_run_script_test Velmor-cli velmor-server)
endif()
