# Windows platform checks. The unit tests are built only for Windows and run through wine.
# The process-level comparison runs in the Linux build (label "wine"): it needs the path of
# the Windows executable in VELMOR_WINDOWS_CLI and is skipped without it, e.g.
#   VELMOR_WINDOWS_CLI=$PWD/build/windows/Velmor-cli.exe ctest --preset default -L wine
if(WIN32)
  velmor_test(NAME windows_stdout_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/windows_stdout_test.cc
              LIBS velmor_term)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  velmor_test(NAME windows_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/windows_e2e_test.cc
              LIBS velmor_testutil velmor_comm util LABELS wine)
  if(TARGET windows_e2e_test)
    add_dependencies(windows_e2e_test Velmor-cli)
  endif()
endif()
