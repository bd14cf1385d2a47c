# Runs the canary with one fault and checks that the sanitizers caught it:
# the process ended by SIGABRT, and the report names the fault and the
# function of ours that committed it.
#   cmake -DCANARY=<program> -DFAULT=<fault> -DREPORT=<regex> -P expect_caught.cmake
execute_process(COMMAND ${CANARY} ${FAULT} RESULT_VARIABLE result ERROR_VARIABLE err OUTPUT_QUIET)
if(NOT result MATCHES "Child aborted|Subprocess aborted")
  message(FATAL_ERROR "the ${FAULT} fault did not abort the process (result: ${result})\n${err}")
endif()
if(NOT err MATCHES "${REPORT}")
  message(FATAL_ERROR "the report of the ${FAULT} fault does not match '${REPORT}':\n${err}")
endif()
