# cmake -DPROGRAM=client [-DEMULATOR=runner] -DSHELL_NAME=bash -DOUTPUT=file -P completion_script.cmake
# Writes what `client completion SHELL_NAME` prints to OUTPUT, failing the build when the
# client fails or prints nothing.
get_filename_component(_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${_dir}")
execute_process(COMMAND ${EMULATOR} "${PROGRAM}" completion "${SHELL_NAME}"
  OUTPUT_FILE "${OUTPUT}.tmp"
  ERROR_VARIABLE _err
  RESULT_VARIABLE _rc)
file(SIZE "${OUTPUT}.tmp" _size)
if(NOT _rc EQUAL 0 OR _size EQUAL 0)
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "${PROGRAM} completion ${SHELL_NAME} failed (${_rc}): ${_err}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
