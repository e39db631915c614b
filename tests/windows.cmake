# Windows platform checks. The unit tests are built only for Windows and run through wine.
# The process-level comparison runs in the Linux build (label "wine"): it needs the path of
# the Windows executable in VELMOR_WINDOWS_CLI and is skipped without it, e.g.
#   VELMOR_WINDOWS_CLI=$PWD/build/windows/Velmor-cli.exe ctest --preset default -L wine
if(WIN32)
  velmor_test(NAME windows_stdout_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/windows_stdout_test.cc
              LIBS velmor_term velmor_lineedit)
  velmor_test(NAME windows_terminal_test
              SOURCES ${CMAKE_CURRENT_LIST_DIR}/windows_terminal_test.cc LIBS velmor_lineedit)

  # The Explorer check, with stand-ins for the shell named explorer.exe and Explorer.exe.
  foreach(variant explorer Explorer)
    if(variant STREQUAL "explorer")
      set(dir explorer)
    else()
      set(dir Explorer-upper)
    endif()
    add_executable(windows_fake_${dir} ${CMAKE_CURRENT_LIST_DIR}/windows_fake_explorer.cc)
    target_link_libraries(windows_fake_${dir} PRIVATE shell32 velmor_settings)
    velmor_static_runtime(windows_fake_${dir})
    set_target_properties(windows_fake_${dir} PROPERTIES OUTPUT_NAME ${variant}
                          RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/${dir})
  endforeach()
  velmor_test(NAME windows_explorer_test
              SOURCES ${CMAKE_CURRENT_LIST_DIR}/windows_explorer_test.cc)
  add_dependencies(windows_explorer_test Velmor-cli windows_fake_explorer
                   windows_fake_Explorer-upper)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  velmor_test(NAME windows_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/windows_e2e_test.cc
              LIBS velmor_testutil velmor_comm util LABELS wine)
  add_dependencies(windows_e2e_test Velmor-cli)
endif()
