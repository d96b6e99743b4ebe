# Runs one qsh script and compares its output with the expected text.
# Expected exit status: the number in <name>.status when present, else 0.
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
execute_process(COMMAND ${QSH} ${SCRIPT}
  WORKING_DIRECTORY ${WORKDIR}
  OUTPUT_VARIABLE out ERROR_VARIABLE out
  RESULT_VARIABLE status)
string(REGEX REPLACE "\\.out$" ".status" status_file ${EXPECTED})
set(expected_status 0)
if(EXISTS ${status_file})
  file(STRINGS ${status_file} expected_status LIMIT_COUNT 1)
endif()
file(READ ${EXPECTED} expected)
if(NOT out STREQUAL expected)
  file(WRITE ${WORKDIR}/actual.out "${out}")
  execute_process(COMMAND diff -u ${EXPECTED} ${WORKDIR}/actual.out)
  message(FATAL_ERROR "output differs from ${EXPECTED}")
endif()
if(NOT status EQUAL expected_status)
  message(FATAL_ERROR "exit status ${status}, expected ${expected_status}")
endif()
