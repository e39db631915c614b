# The command loop as users meet it: the built client on a pseudo-terminal (and with piped
# standard input) against a scripted fake server.
if(NOT WIN32)
  velmor_test(NAME loop_pty_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/loop_pty_test.cc
              LIBS velmor_testutil velmor_comm velmor_base LABELS e2e)
  add_dependencies(loop_pty_test Velmor-cli)
endif()
