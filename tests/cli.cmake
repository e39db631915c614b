# The command line as users meet it: the built client run as a process, its exact output
# streams and exit status, and the password kept out of the process list.
if(NOT WIN32)
  velmor_test(NAME cli_process_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_process_test.cc
              LIBS velmor_testutil velmor_cli_testdata velmor_base LABELS e2e)
  add_dependencies(cli_process_test Velmor-cli)
  velmor_test(NAME cli_completion_shell_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_completion_shell_test.cc
              LIBS velmor_testutil velmor_base LABELS e2e)
  add_dependencies(cli_completion_shell_test Velmor-cli)
endif()
