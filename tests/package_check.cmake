# Checks what the project installs and packages. Needs BUILD_DIR, WORK_DIR,
# VERSION and CHECK: "install" (cmake --install with DESTDIR) or "deb" (the
# Debian package through CPack, unpacked into a scratch root and run).
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

set(expected_files
  bin/qopack
  bin/qorun
  share/doc/qorun/LICENSE
  share/doc/qorun/README.md
  share/man/man1/qopack.1.gz
  share/man/man1/qorun.1.gz)

function(check_tree root prefix)
  file(GLOB_RECURSE found RELATIVE ${root}${prefix} ${root}${prefix}/*)
  list(SORT found)
  if(NOT found STREQUAL expected_files)
    message(FATAL_ERROR "installed files differ:\n  found:    ${found}\n  expected: ${expected_files}")
  endif()
endfunction()

function(check_runs root)
  execute_process(COMMAND ${root}/bin/qorun OUTPUT_VARIABLE output RESULT_VARIABLE status)
  # execute_process turns CR LF into LF; the tests of the binary check the bytes.
  string(FIND "${output}" "Vellmoor Games Extracter by Halvane\nUsage: " where)
  if(NOT status EQUAL 0 OR NOT where EQUAL 0)
    message(FATAL_ERROR "the installed qorun does not run: ${status}\n${output}")
  endif()
  execute_process(COMMAND ${root}/bin/qopack --version OUTPUT_VARIABLE output)
  if(NOT output STREQUAL "qopack ${VERSION}\n")
    message(FATAL_ERROR "the installed qopack shows the wrong version: ${output}")
  endif()
endfunction()

if(CHECK STREQUAL "install")
  set(ENV{DESTDIR} ${WORK_DIR}/destdir)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /opt/qorun
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  check_tree(${WORK_DIR}/destdir /opt/qorun)
  check_runs(${WORK_DIR}/destdir/opt/qorun)
elseif(CHECK STREQUAL "deb")
  execute_process(COMMAND cpack -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB package ${WORK_DIR}/qorun_${VERSION}_*.deb)
  if(NOT package)
    message(FATAL_ERROR "no package qorun_${VERSION}_*.deb was made")
  endif()
  execute_process(COMMAND dpkg-deb -f ${package} Package Version Depends
                  OUTPUT_VARIABLE fields COMMAND_ERROR_IS_FATAL ANY)
  if(NOT fields MATCHES "Package: qorun\nVersion: ${VERSION}\nDepends: [^\n]*libc6")
    message(FATAL_ERROR "unexpected control fields:\n${fields}")
  endif()
  execute_process(COMMAND dpkg-deb -x ${package} ${WORK_DIR}/root COMMAND_ERROR_IS_FATAL ANY)
  check_tree(${WORK_DIR}/root /usr)
  check_runs(${WORK_DIR}/root/usr)
  execute_process(COMMAND man -l ${WORK_DIR}/root/usr/share/man/man1/qorun.1.gz
                  OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
  if(NOT page MATCHES "qorun ${VERSION}" OR warnings)
    message(FATAL_ERROR "the packaged man page does not render cleanly:\n${warnings}")
  endif()
else()
  message(FATAL_ERROR "unknown CHECK ${CHECK}")
endif()
