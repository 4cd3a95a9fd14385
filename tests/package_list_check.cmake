# Checks qorun_listed_packages on a small list, that a malformed line stops the
# configuration, and that packaging/dependencies.txt reads cleanly. Needs WORK_DIR.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/QorunPackageList.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

set(list ${WORK_DIR}/dependencies.txt)
file(WRITE ${list} "# a comment\n   # an indented one\n\n"
  "alpha  build  qopack's command line\n"
  "beta\trun\tqomount's mounts (fusermount3)\n"
  "gamma  run    the mounts of libqorun-tools\n"
  "delta  run\n"
  "eps    test   the tests of qomount\n")

# role | tools | expected packages
set(cases
  "build||alpha"
  "run||beta,gamma,delta"
  "run|qomount|beta"
  "run|qorun,qopack|"
  "run|qopack,qomount|beta"
  "test|qomount|eps")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 role)
  list(GET fields 1 tools)
  list(GET fields 2 expected)
  string(REPLACE "," ";" tools "${tools}")
  string(REPLACE "," ";" expected "${expected}")
  if(tools)
    qorun_listed_packages(found ROLE ${role} FOR ${tools} LIST ${list})
  else()
    qorun_listed_packages(found ROLE ${role} LIST ${list})
  endif()
  if(NOT "${found}" STREQUAL "${expected}")
    message(SEND_ERROR "${case}: found \"${found}\", expected \"${expected}\"")
  endif()
endforeach()

file(WRITE ${WORK_DIR}/bad.txt "alpha  build  fine\nbeta  runtime  a role that does not exist\n")
file(WRITE ${WORK_DIR}/bad.cmake
  "include(${CMAKE_CURRENT_LIST_DIR}/../cmake/QorunPackageList.cmake)\n"
  "qorun_listed_packages(found ROLE build LIST ${WORK_DIR}/bad.txt)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -P ${WORK_DIR}/bad.cmake
                RESULT_VARIABLE status ERROR_VARIABLE error)
if(status EQUAL 0 OR NOT error MATCHES "beta +runtime")
  message(SEND_ERROR "a malformed line is not refused: ${status}\n${error}")
endif()

foreach(role build run test)
  qorun_listed_packages(found ROLE ${role})
endforeach()

# packaging/install-dependencies takes the same packages for each role it is
# given, and all of them when it is given none.
set(script ${CMAKE_CURRENT_LIST_DIR}/../packaging/install-dependencies)
set(everything "")
foreach(roles "build" "run" "test" "build;test" "")
  set(expected "")
  set(options --list)
  foreach(role IN LISTS roles)
    qorun_listed_packages(found ROLE ${role})
    list(APPEND expected ${found})
    list(APPEND options --${role})
  endforeach()
  if(roles STREQUAL "")
    set(expected ${everything})
  endif()
  execute_process(COMMAND ${script} ${options} OUTPUT_VARIABLE listed RESULT_VARIABLE status)
  string(REGEX REPLACE "\n$" "" listed "${listed}")
  string(REPLACE "\n" ";" listed "${listed}")
  list(SORT listed)
  list(SORT expected)
  if(NOT status EQUAL 0 OR NOT "${listed}" STREQUAL "${expected}")
    message(SEND_ERROR "install-dependencies ${options}: ${status}, \"${listed}\", "
                       "expected \"${expected}\"")
  endif()
  if(NOT roles MATCHES ";")
    list(APPEND everything ${expected})
  endif()
endforeach()
