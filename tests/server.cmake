# Process-level tests of velmor-server: the built server on a free port of 127.0.0.1,
# spoken to in raw frames.
if(NOT WIN32 AND TARGET velmor-server)
  velmor_test(NAME server_protocol_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_protocol_test.cc
    LIBS velmor_server_test_support
    LABELS e2e)
endif()
