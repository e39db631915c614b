# cmake -DPROGRAM=client [-DEMULATOR=runner] -DSHELL_NAME=bash -DOUTPUT=file -P completion_script.cmake
# Writes what `client completion SHELL_NAME` prints to OUTPUT, failing the build when the
# client fails or prints nothing. Through an emulator (wine), whose own start-up can fail
# before the client runs, the client is tried up to three times.
get_filename_component(_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${_dir}")
if(EMULATOR)
  set(_attempts 3)
else()
  set(_attempts 1)
endif()
foreach(_attempt RANGE 1 ${_attempts})
  execute_process(COMMAND ${EMULATOR} "${PROGRAM}" completion "${SHELL_NAME}"
    OUTPUT_FILE "${OUTPUT}.tmp"
    ERROR_VARIABLE _err
    RESULT_VARIABLE _rc)
  file(SIZE "${OUTPUT}.tmp" _size)
  if(_rc EQUAL 0 AND NOT _size EQUAL 0)
    break()
  endif()
endforeach()
if(NOT _rc EQUAL 0 OR _size EQUAL 0)
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "${PROGRAM} completion ${SHELL_NAME} failed (${_rc}): ${_err}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
