# Replies as the built client prints them, its output going to a pipe rather than a terminal.
if(NOT WIN32)
  velmor_test(NAME render_process_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_process_test.cc
              LIBS velmor_testutil velmor_comm velmor_base LABELS e2e)
  add_dependencies(render_process_test Velmor-cli)
endif()
