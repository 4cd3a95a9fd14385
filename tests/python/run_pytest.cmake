# Runs one file of the Python tests with pytest. Needs CANDIDATES (the
# interpreters to try, in order), TEST_FILE, MODULE_DIR (where the built
# package is), TESTS_DIR, WORK_DIR, QORUN, QOPACK, BUILD_DIR and PRELOAD (a
# sanitizer runtime, or empty).
set(ENV{PYTHONPATH} "${MODULE_DIR}:${TESTS_DIR}")
set(ENV{PYTHONDONTWRITEBYTECODE} 1)
set(ENV{QORUN_BINARY} ${QORUN})
set(ENV{QOPACK_BINARY} ${QOPACK})
set(ENV{QORUN_BUILD_DIR} ${BUILD_DIR})
set(ENV{CMAKE_COMMAND} ${CMAKE_COMMAND})
if(PRELOAD)
  set(ENV{LD_PRELOAD} ${PRELOAD})
  # Last, so that it wins over the caller's.
  set(ENV{ASAN_OPTIONS} "$ENV{ASAN_OPTIONS}:detect_leaks=0")
endif()

# The python3 first on PATH may not see Debian's packages, and only an
# interpreter of the version the module was built for imports it.
set(python "")
set(tried "")
foreach(candidate IN LISTS CANDIDATES)
  if(NOT EXISTS ${candidate})
    continue()
  endif()
  execute_process(COMMAND ${candidate} -c "import pytest, qorun._qorun"
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE why)
  if(status EQUAL 0)
    set(python ${candidate})
    break()
  endif()
  string(REGEX MATCH "[^\n]+\n*$" why "${why}")
  string(STRIP "${why}" why)
  list(APPEND tried "${candidate} (${why})")
endforeach()
if(NOT python)
  list(JOIN tried ", " tried)
  # Matched by the test's SKIP_REGULAR_EXPRESSION.
  message("Python tests skipped: no interpreter has pytest (python3-pytest) and imports "
          "the module built in ${MODULE_DIR}: ${tried}")
  return()
endif()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${python} -m pytest -q -p no:cacheprovider --rootdir=${TESTS_DIR}
                        --basetemp=${WORK_DIR}/tmp ${TEST_FILE}
                WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE status)
# 5: pytest found no test in the file, which is never meant.
if(status EQUAL 5)
  message(FATAL_ERROR "pytest collected no tests from ${TEST_FILE}")
elseif(NOT status EQUAL 0)
  message(FATAL_ERROR "pytest failed (${status}) with ${python}")
endif()
