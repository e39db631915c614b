# Helpers shared by every folder's CMakeLists.txt.
include(GoogleTest)

# velmor_settings: compile settings that every target of this project links (PRIVATE, so
# they never travel further): warnings, and for Windows the API level and lean headers.
# Sanitizer flags come from the presets.
add_library(velmor_settings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(velmor_settings INTERFACE -Wall -Wextra)
endif()
if(WIN32)
  target_compile_definitions(velmor_settings INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
endif()

# velmor_static_runtime(target): links the C++ and GCC runtimes into an executable. On
# Windows everything, winpthread too, so one .exe runs without DLLs beside it (under wine as
# well). On Linux only the C++ runtime: that saves the dynamic loader most of its work at
# start-up (bench/startup.sh measures it against a hello-world linked the same way).
function(velmor_static_runtime target)
  if(MINGW)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# velmor_test(NAME n SOURCES a.cc ... LIBS lib ... [LABELS unit|e2e|wine])
# Builds one GoogleTest executable, which finds test data under VELMOR_SOURCE_DIR, and
# registers each of its tests with ctest by name, as "<n>.<Suite>.<Test>". When cross-compiling for Windows the tests are listed and run through
# CMAKE_CROSSCOMPILING_EMULATOR (wine), at test time.
function(velmor_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT VELMOR_BUILD_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main velmor_settings)
  target_compile_definitions(${T_NAME} PRIVATE VELMOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(WIN32)
    velmor_static_runtime(${T_NAME})
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Listing the tests needs wine, which the build should not start: list them when ctest
    # runs, and give wine time to start its server on the first call.
    set(discovery DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
  else()
    set(discovery DISCOVERY_TIMEOUT 60)
  endif()
  gtest_discover_tests(${T_NAME} TEST_PREFIX "${T_NAME}." ${discovery} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 600)
endfunction()

# velmor_fuzzer(NAME n SOURCES a.cc ... LIBS lib ... [SECONDS s])
# Builds a libFuzzer target when VELMOR_FUZZ is on and registers a short run with ctest
# (label "fuzz").
function(velmor_fuzzer)
  cmake_parse_arguments(F "" "NAME;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT VELMOR_FUZZ)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} velmor_settings)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_test(NAME ${F_NAME} COMMAND ${F_NAME} -max_total_time=${F_SECONDS} -rss_limit_mb=2048 -timeout=10)
  set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()
