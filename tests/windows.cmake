# Windows platform checks. Built only for Windows; ctest runs them through wine.
if(WIN32)
  velmor_test(NAME windows_stdout_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/windows_stdout_test.cc
              LIBS velmor_term)
endif()
