# Checks what the project installs and packages. Needs BUILD_DIR, WORK_DIR,
# VERSION, LIBDIR, PHYSFS (whether the archiver is built) and CHECK:
# "install" (cmake --install with DESTDIR) or "deb" (the Debian packages
# through CPack, each unpacked into a scratch root and checked, the tools run).
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Every package: its files under the prefix, its section and what its
# Depends field must match. The CMake targets' per-configuration file is
# listed as qorunTargets-CONFIG.cmake.
set(packages qorun libqorun1 libqorun-dev)
set(qorun_section utils)
set(qorun_depends "libc6")
set(qorun_files
  bin/qopack
  bin/qorun
  share/doc/qorun/LICENSE
  share/doc/qorun/README.md
  share/man/man1/qopack.1.gz
  share/man/man1/qorun.1.gz)
set(libqorun1_section libs)
set(libqorun1_depends "libc6.*libstdc\\+\\+6")
set(libqorun1_files ${LIBDIR}/libqorun.so.1 ${LIBDIR}/libqorun.so.${VERSION})
set(libqorun-dev_section libdevel)
set(libqorun-dev_depends "^libqorun1 \\(= ${VERSION}\\)$")
set(libqorun-dev_files
  include/qorun/archive.h
  include/qorun/archive.hpp
  include/qorun/export.h
  ${LIBDIR}/cmake/qorun/qorunConfig.cmake
  ${LIBDIR}/cmake/qorun/qorunConfigVersion.cmake
  ${LIBDIR}/cmake/qorun/qorunTargets-CONFIG.cmake
  ${LIBDIR}/cmake/qorun/qorunTargets.cmake
  ${LIBDIR}/libqorun.a
  ${LIBDIR}/libqorun.so
  ${LIBDIR}/pkgconfig/qorun.pc
  share/man/man3/libqorun.3.gz)
if(PHYSFS)
  list(APPEND packages libqorun-physfs1 libqorun-physfs-dev)
  set(libqorun-physfs1_section libs)
  set(libqorun-physfs1_depends "^libqorun1 \\(= ${VERSION}\\), .*libphysfs1")
  set(libqorun-physfs1_files
    ${LIBDIR}/libqorun-physfs.so.1 ${LIBDIR}/libqorun-physfs.so.${VERSION})
  set(libqorun-physfs-dev_section libdevel)
  set(libqorun-physfs-dev_depends
    "^libqorun-dev \\(= ${VERSION}\\), libqorun-physfs1 \\(= ${VERSION}\\), libphysfs-dev$")
  set(libqorun-physfs-dev_files
    include/qorun/physfs.h
    ${LIBDIR}/cmake/qorun/qorunPhysfsTargets-CONFIG.cmake
    ${LIBDIR}/cmake/qorun/qorunPhysfsTargets.cmake
    ${LIBDIR}/libqorun-physfs.so
    ${LIBDIR}/pkgconfig/qorun-physfs.pc)
endif()

function(check_tree root prefix expected)
  file(GLOB_RECURSE found RELATIVE ${root}${prefix} ${root}${prefix}/*)
  list(TRANSFORM found REPLACE "Targets-[a-z]+\\.cmake$" "Targets-CONFIG.cmake")
  list(SORT found)
  list(SORT expected)
  if(NOT found STREQUAL expected)
    message(FATAL_ERROR "installed files differ:\n  found:    ${found}\n  expected: ${expected}")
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
  set(everything "")
  foreach(package IN LISTS packages)
    list(APPEND everything ${${package}_files})
  endforeach()
  check_tree(${WORK_DIR}/destdir /opt/qorun "${everything}")
  check_runs(${WORK_DIR}/destdir/opt/qorun)
elseif(CHECK STREQUAL "deb")
  execute_process(COMMAND cpack -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB made RELATIVE ${WORK_DIR} ${WORK_DIR}/*.deb)
  list(LENGTH packages expected_count)
  list(LENGTH made made_count)
  if(NOT made_count EQUAL expected_count)
    message(FATAL_ERROR "made ${made}, expected one package each of ${packages}")
  endif()
  foreach(package IN LISTS packages)
    file(GLOB deb ${WORK_DIR}/${package}_${VERSION}_*.deb)
    if(NOT deb)
      message(FATAL_ERROR "no package ${package}_${VERSION}_*.deb was made")
    endif()
    execute_process(COMMAND dpkg-deb -f ${deb} Package Version Section
                    OUTPUT_VARIABLE fields COMMAND_ERROR_IS_FATAL ANY)
    if(NOT fields STREQUAL "Package: ${package}\nVersion: ${VERSION}\nSection: ${${package}_section}\n")
      message(FATAL_ERROR "unexpected control fields of ${package}:\n${fields}")
    endif()
    execute_process(COMMAND dpkg-deb -f ${deb} Depends
                    OUTPUT_VARIABLE depends OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
    if(NOT depends MATCHES "${${package}_depends}")
      message(FATAL_ERROR "${package} depends on \"${depends}\", not \"${${package}_depends}\"")
    endif()
    set(root ${WORK_DIR}/${package})
    execute_process(COMMAND dpkg-deb -x ${deb} ${root} COMMAND_ERROR_IS_FATAL ANY)
    check_tree(${root} /usr "${${package}_files}")
  endforeach()
  check_runs(${WORK_DIR}/qorun/usr)
  execute_process(COMMAND man -l ${WORK_DIR}/qorun/usr/share/man/man1/qorun.1.gz
                  OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
  if(NOT page MATCHES "qorun ${VERSION}" OR warnings)
    message(FATAL_ERROR "the packaged man page does not render cleanly:\n${warnings}")
  endif()
else()
  message(FATAL_ERROR "unknown CHECK ${CHECK}")
endif()
