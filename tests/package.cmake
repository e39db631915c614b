# What gets installed: the manual pages written by the build, the Debian package as an
# installed system would see it (label "package"), and the Windows zip (label "wine": it
# needs VELMOR_WINDOWS_ZIP and is skipped without it).
if(WIN32)
  return()
endif()
# Sanitizer builds make no package worth checking.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(_velmor_sanitized TRUE)
endif()

if(TARGET velmor_manpages AND TARGET velmor-server)
  add_test(NAME manpages_test
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/package/manpages_test.sh ${VELMOR_MAN_DIR}/src
            $<TARGET_FILE:Velmor-cli> $<TARGET_FILE:velmor-server>)
  set_tests_properties(manpages_test PROPERTIES LABELS e2e TIMEOUT 300)
endif()

# Builds the .deb with cpack from this build tree (so every target must be built) and
# checks it from its extracted files.
if(NOT _velmor_sanitized AND TARGET velmor-server)
  add_test(NAME deb_package_test COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/package/deb_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(deb_package_test PROPERTIES LABELS package TIMEOUT 1200)
endif()

# The Windows zip, checked from the Linux build: VELMOR_WINDOWS_ZIP names it, e.g.
#   VELMOR_WINDOWS_ZIP=$PWD/build/windows/Velmor-cli-Windows-x86_64.zip ctest --preset default -L wine
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_test(NAME windows_zip_test
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/package/windows_zip_test.sh $<TARGET_FILE:Velmor-cli>)
  set_tests_properties(windows_zip_test PROPERTIES LABELS wine SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
