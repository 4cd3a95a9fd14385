# Extracts a small archive under valgrind: no leak, no invalid access.
# Needs QORUN, QOPACK, VALGRIND, SOURCE_DIR and WORK_DIR.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(GLOB inputs ${SOURCE_DIR}/examples/demo/*)
execute_process(COMMAND ${QOPACK} create ${WORK_DIR}/demo.res ${inputs} COMMAND_ERROR_IS_FATAL ANY)

foreach(archive demo.res missing.res)
  execute_process(
    COMMAND ${VALGRIND} --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=all
            --show-leak-kinds=all ${QORUN} ${archive}
    WORKING_DIRECTORY ${WORK_DIR}
    RESULT_VARIABLE status
    ERROR_VARIABLE report)
  if(status EQUAL 99)
    message(FATAL_ERROR "valgrind found a fault extracting ${archive}:\n${report}")
  endif()
endforeach()
