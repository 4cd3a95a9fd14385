# Checks what the project installs and packages. Needs BUILD_DIR, WORK_DIR,
# VERSION and CHECK: "install" (cmake --install with DESTDIR) or "deb" (the
# Debian package through CPack, unpacked into a scratch root and run, and the
# packager's settings carried into a freshly configured tree).
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
load_cache(${BUILD_DIR} READ_WITH_PREFIX build_
  CMAKE_HOME_DIRECTORY CMAKE_GENERATOR CMAKE_CXX_COMPILER QORUN_PACKAGE_MAINTAINER QORUN_HOMEPAGE)

set(expected_files
  bin/qopack
  bin/qorun
  share/bash-completion/completions/qopack
  share/doc/qorun/LICENSE
  share/doc/qorun/README.md
  share/doc/qorun/copyright
  share/doc/qorun/docs/errno.md
  share/man/man1/qopack.1.gz
  share/man/man1/qorun.1.gz)

function(check_tree root prefix)
  file(GLOB_RECURSE found RELATIVE ${root}${prefix} ${root}${prefix}/*)
  list(SORT found)
  if(NOT found STREQUAL expected_files)
    message(FATAL_ERROR "installed files differ:\n  found:    ${found}\n  expected: ${expected_files}")
  endif()
endfunction()

# The copyright file is in the machine-readable Debian format and carries
# LICENSE: its holder, and its text line for line.
function(check_copyright file homepage)
  file(READ ${file} copyright)
  file(READ ${build_CMAKE_HOME_DIRECTORY}/LICENSE license)
  string(REGEX MATCH "\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])" _ "${license}")
  set(holder "${CMAKE_MATCH_1}")
  set(text "${CMAKE_MATCH_2}")
  if(homepage)
    set(source "Source: ${homepage}\n")
  endif()
  set(header "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
             "Upstream-Name: qorun\n${source}\nFiles: *\nCopyright: ${holder}\nLicense: Expat\n")
  string(CONCAT header ${header})
  string(LENGTH "${header}" header_length)
  string(SUBSTRING "${copyright}" 0 ${header_length} found_header)
  string(SUBSTRING "${copyright}" ${header_length} -1 body)
  # The licence text is continuation lines: each begins with a blank and holds
  # more than blanks; "." stands for an empty line.
  if(NOT body MATCHES "^( [^ \n][^\n]*\n)+$")
    message(FATAL_ERROR "${file}: the licence text is not in continuation lines:\n${copyright}")
  endif()
  string(REGEX REPLACE "(^|\n) \\.(\n|$)" "\\1\\2" body "${body}")
  string(REGEX REPLACE "(^|\n) " "\\1" body "${body}")
  if(NOT found_header STREQUAL header OR NOT body STREQUAL "${text}\n")
    message(FATAL_ERROR "${file} does not carry LICENSE in the Debian format:\n${copyright}")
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
  check_copyright(${WORK_DIR}/destdir/opt/qorun/share/doc/qorun/copyright "${build_QORUN_HOMEPAGE}")
  check_runs(${WORK_DIR}/destdir/opt/qorun)
elseif(CHECK STREQUAL "deb")
  execute_process(COMMAND cpack -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB package ${WORK_DIR}/qorun_${VERSION}_*.deb)
  if(NOT package)
    message(FATAL_ERROR "no package qorun_${VERSION}_*.deb was made")
  endif()
  execute_process(COMMAND dpkg-deb -f ${package}
                  OUTPUT_VARIABLE control COMMAND_ERROR_IS_FATAL ANY)
  # Homepage only when the packager gave one; no made-up address anywhere.
  if(build_QORUN_HOMEPAGE)
    set(homepage_field "\nHomepage: ${build_QORUN_HOMEPAGE}\n")
  endif()
  string(FIND "\n${control}" "\nMaintainer: ${build_QORUN_PACKAGE_MAINTAINER}\n" maintainer_at)
  string(FIND "\n${control}" "\nHomepage:" homepage_at)
  string(FIND "\n${control}" "${homepage_field}" homepage_field_at)
  if(NOT control MATCHES "(^|\n)Package: qorun\n"
     OR NOT control MATCHES "(^|\n)Version: ${VERSION}\n"
     OR NOT control MATCHES "(^|\n)Depends: [^\n]*libc6"
     OR maintainer_at EQUAL -1
     OR (build_QORUN_HOMEPAGE AND homepage_field_at EQUAL -1)
     OR (NOT build_QORUN_HOMEPAGE AND NOT homepage_at EQUAL -1)
     OR control MATCHES "example\\.(org|com|net)")
    message(FATAL_ERROR "unexpected control fields:\n${control}")
  endif()
  execute_process(COMMAND dpkg-deb -x ${package} ${WORK_DIR}/root COMMAND_ERROR_IS_FATAL ANY)
  check_tree(${WORK_DIR}/root /usr)
  check_copyright(${WORK_DIR}/root/usr/share/doc/qorun/copyright "${build_QORUN_HOMEPAGE}")
  check_runs(${WORK_DIR}/root/usr)
  # man-db renders the page as installed; without it only groff's lint runs.
  find_program(MAN man)
  if(MAN)
    execute_process(COMMAND ${MAN} -l ${WORK_DIR}/root/usr/share/man/man1/qorun.1.gz
                    OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
    if(NOT page MATCHES "qorun ${VERSION}" OR warnings)
      message(FATAL_ERROR "the packaged man page does not render cleanly:\n${warnings}")
    endif()
  else()
    message(STATUS "man is missing (man-db): the packaged man page is not rendered")
  endif()

  # A packager's Maintainer and Homepage reach the package's settings and the
  # copyright file (a configured tree is enough: CPack copies them as they are).
  set(maintainer "Packager Name <packager@qorun.invalid>")
  set(homepage "https://qorun.invalid/")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${build_CMAKE_HOME_DIRECTORY} -B ${WORK_DIR}/configured
                          -G ${build_CMAKE_GENERATOR} -DCMAKE_CXX_COMPILER=${build_CMAKE_CXX_COMPILER}
                          -DQORUN_BUILD_TESTS=OFF "-DQORUN_PACKAGE_MAINTAINER=${maintainer}"
                          -DQORUN_HOMEPAGE=${homepage}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  include(${WORK_DIR}/configured/CPackConfig.cmake)
  if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER STREQUAL maintainer
     OR NOT CPACK_DEBIAN_PACKAGE_HOMEPAGE STREQUAL homepage)
    message(FATAL_ERROR "the packager's settings are lost: Maintainer "
                        "\"${CPACK_DEBIAN_PACKAGE_MAINTAINER}\", Homepage \"${CPACK_DEBIAN_PACKAGE_HOMEPAGE}\"")
  endif()
  check_copyright(${WORK_DIR}/configured/packaging/copyright ${homepage})
else()
  message(FATAL_ERROR "unknown CHECK ${CHECK}")
endif()
