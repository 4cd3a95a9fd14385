# Checks what the project installs and packages. Needs BUILD_DIR, WORK_DIR,
# VERSION, SOVERSION, LIBDIR, PHYSFS, QOMOUNT and PYTHON (whether they are
# built; PYTHON the Python module's file name) and CHECK:
# "install" (cmake --install with DESTDIR) or "deb" (the Debian packages
# through CPack, each unpacked into a scratch root and checked, the tools run,
# and the packager's settings carried into a freshly configured tree).
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
load_cache(${BUILD_DIR} READ_WITH_PREFIX build_
  CMAKE_HOME_DIRECTORY CMAKE_GENERATOR CMAKE_CXX_COMPILER QORUN_PACKAGE_MAINTAINER QORUN_HOMEPAGE)

# Every package: its files under the prefix, its section and what its
# Depends field must match. The CMake targets' per-configuration file is
# listed as qorunTargets-CONFIG.cmake. Each package has its copyright file.
set(packages qorun libqorun${SOVERSION} libqorun-dev)
set(qorun_section utils)
set(qorun_depends "libc6")
set(qorun_files
  bin/qopack
  bin/qorun
  share/bash-completion/completions/qopack
  share/doc/qorun/LICENSE
  share/doc/qorun/README.md
  share/doc/qorun/docs/errno.md
  share/man/man1/qopack.1.gz
  share/man/man1/qorun.1.gz)
set(libqorun${SOVERSION}_section libs)
set(libqorun${SOVERSION}_depends "libc6.*libstdc\\+\\+6")
set(libqorun${SOVERSION}_files ${LIBDIR}/libqorun.so.${SOVERSION} ${LIBDIR}/libqorun.so.${VERSION})
set(libqorun-dev_section libdevel)
set(libqorun-dev_depends "^libqorun${SOVERSION} \\(= ${VERSION}\\)$")
set(libqorun-dev_files
  include/qorun/archive.h
  include/qorun/archive.hpp
  include/qorun/error.hpp
  include/qorun/export.h
  include/qorun/writer.h
  ${LIBDIR}/cmake/qorun/qorunConfig.cmake
  ${LIBDIR}/cmake/qorun/qorunConfigVersion.cmake
  ${LIBDIR}/cmake/qorun/qorunTargets-CONFIG.cmake
  ${LIBDIR}/cmake/qorun/qorunTargets.cmake
  ${LIBDIR}/libqorun.a
  ${LIBDIR}/libqorun.so
  ${LIBDIR}/pkgconfig/qorun.pc
  share/man/man3/libqorun.3.gz)
if(PHYSFS)
  list(APPEND packages libqorun-physfs${SOVERSION} libqorun-physfs-dev)
  set(libqorun-physfs${SOVERSION}_section libs)
  set(libqorun-physfs${SOVERSION}_depends "^libqorun${SOVERSION} \\(= ${VERSION}\\), .*libphysfs1")
  set(libqorun-physfs${SOVERSION}_files
    ${LIBDIR}/libqorun-physfs.so.${SOVERSION} ${LIBDIR}/libqorun-physfs.so.${VERSION})
  set(libqorun-physfs-dev_section libdevel)
  set(libqorun-physfs-dev_depends
    "^libqorun-dev \\(= ${VERSION}\\), libqorun-physfs${SOVERSION} \\(= ${VERSION}\\), libphysfs-dev$")
  set(libqorun-physfs-dev_files
    include/qorun/physfs.h
    ${LIBDIR}/cmake/qorun/qorunPhysfsTargets-CONFIG.cmake
    ${LIBDIR}/cmake/qorun/qorunPhysfsTargets.cmake
    ${LIBDIR}/libqorun-physfs.so
    ${LIBDIR}/pkgconfig/qorun-physfs.pc)
endif()
if(QOMOUNT)
  list(APPEND packages qomount)
  set(qomount_section utils)
  # libfuse from dpkg-shlibdeps, fusermount3 (for auto_unmount) from fuse3.
  set(qomount_depends "(^|, )fuse3(,|$).*libfuse3-3|libfuse3-3.*(^|, )fuse3(,|$)")
  set(qomount_files bin/qomount share/man/man1/qomount.1.gz)
endif()
if(QOVIEW)
  list(APPEND packages qoview)
  set(qoview_section utils)
  # xdg-open declared, the libraries from dpkg-shlibdeps.
  set(qoview_depends "^xdg-utils, .*libsdl2-image-2.0-0.*libsdl2-mixer-2.0-0.*libzip4")
  set(qoview_files bin/qoview share/man/man1/qoview.1.gz)
endif()
if(PYTHON)
  list(APPEND packages python3-qorun)
  set(python3-qorun_section python)
  set(python3-qorun_depends "(^|, )python3 \\(>= 3\\.[0-9]+~\\), python3 \\(<< 3\\.[0-9]+\\)")
  set(python3-qorun_files)
  foreach(file __init__.py __init__.pyi __main__.py py.typed ${PYTHON})
    list(APPEND python3-qorun_files lib/python3/dist-packages/qorun/${file})
  endforeach()
endif()
foreach(package IN LISTS packages)
  list(APPEND ${package}_files share/doc/${package}/copyright)
endforeach()

function(check_tree root prefix expected)
  file(GLOB_RECURSE found RELATIVE ${root}${prefix} ${root}${prefix}/*)
  list(TRANSFORM found REPLACE "Targets-[a-z]+\\.cmake$" "Targets-CONFIG.cmake")
  list(SORT found)
  list(SORT expected)
  if(NOT found STREQUAL expected)
    message(FATAL_ERROR "installed files differ:\n  found:    ${found}\n  expected: ${expected}")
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

# The fields that every package has: its name, version and section, the
# packager's Maintainer, Homepage only when the packager gave one, no made-up
# address anywhere, and Depends as the table says.
function(check_control deb package)
  execute_process(COMMAND dpkg-deb -f ${deb} OUTPUT_VARIABLE control COMMAND_ERROR_IS_FATAL ANY)
  if(build_QORUN_HOMEPAGE)
    set(homepage_field "\nHomepage: ${build_QORUN_HOMEPAGE}\n")
  endif()
  string(FIND "\n${control}" "\nMaintainer: ${packager_maintainer}\n" maintainer_at)
  string(FIND "\n${control}" "\nHomepage:" homepage_at)
  string(FIND "\n${control}" "${homepage_field}" homepage_field_at)
  if(NOT control MATCHES "(^|\n)Package: ${package}\n"
     OR NOT control MATCHES "(^|\n)Version: ${VERSION}\n"
     OR NOT control MATCHES "(^|\n)Section: ${${package}_section}\n"
     OR maintainer_at EQUAL -1
     OR (build_QORUN_HOMEPAGE AND homepage_field_at EQUAL -1)
     OR (NOT build_QORUN_HOMEPAGE AND NOT homepage_at EQUAL -1)
     OR control MATCHES "example\\.(org|com|net)")
    message(FATAL_ERROR "unexpected control fields of ${package}:\n${control}")
  endif()
  execute_process(COMMAND dpkg-deb -f ${deb} Depends
                  OUTPUT_VARIABLE depends OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  if(NOT depends MATCHES "${${package}_depends}")
    message(FATAL_ERROR "${package} depends on \"${depends}\", not \"${${package}_depends}\"")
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

function(check_version root tool)
  execute_process(COMMAND ${root}/bin/${tool} --version OUTPUT_VARIABLE output)
  if(NOT output STREQUAL "${tool} ${VERSION}\n")
    message(FATAL_ERROR "the installed ${tool} does not run: ${output}")
  endif()
endfunction()

function(check_qomount_runs root)
  execute_process(COMMAND ${root}/bin/qomount --version OUTPUT_VARIABLE output)
  if(NOT output STREQUAL "qomount ${VERSION}\n")
    message(FATAL_ERROR "the installed qomount does not run: ${output}")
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
  foreach(package IN LISTS packages)
    check_copyright(${WORK_DIR}/destdir/opt/qorun/share/doc/${package}/copyright
                    "${build_QORUN_HOMEPAGE}")
  endforeach()
  check_runs(${WORK_DIR}/destdir/opt/qorun)
  if(QOMOUNT)
    check_qomount_runs(${WORK_DIR}/destdir/opt/qorun)
  endif()
  if(QOVIEW)
    check_version(${WORK_DIR}/destdir/opt/qorun qoview)
  endif()
elseif(CHECK STREQUAL "deb")
  # A Maintainer with an address, as a packager gives one; the tree's own
  # setting where it has one.
  set(packager_maintainer "${build_QORUN_PACKAGE_MAINTAINER}")
  if(NOT packager_maintainer)
    set(packager_maintainer "Package Check <package-check@qorun.invalid>")
  endif()
  execute_process(COMMAND cpack -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}
                          -D "CPACK_DEBIAN_PACKAGE_MAINTAINER=${packager_maintainer}"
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
    check_control(${deb} ${package})
    set(root ${WORK_DIR}/${package})
    execute_process(COMMAND dpkg-deb -x ${deb} ${root} COMMAND_ERROR_IS_FATAL ANY)
    # Only the package carries its changelog.
    check_tree(${root} /usr "${${package}_files};share/doc/${package}/changelog.gz")
    check_copyright(${root}/usr/share/doc/${package}/copyright "${build_QORUN_HOMEPAGE}")
  endforeach()
  check_runs(${WORK_DIR}/qorun/usr)
  if(QOMOUNT)
    check_qomount_runs(${WORK_DIR}/qomount/usr)
  endif()
  if(QOVIEW)
    check_version(${WORK_DIR}/qoview/usr qoview)
  endif()
  # Every package passes lintian with no error and no warning. What it says
  # only for information stays: the tool's own spelling "Extracter" in its
  # banner, the project's LICENSE beside the copyright file, and, in a build
  # without the Debian build flags (only the release preset takes them), the
  # missing hardening.
  find_program(LINTIAN lintian)
  if(LINTIAN)
    file(GLOB debs ${WORK_DIR}/*.deb)
    execute_process(COMMAND ${LINTIAN} --suppress-tags running-with-root-privileges ${debs}
                    OUTPUT_VARIABLE lintian_said ERROR_VARIABLE lintian_said)
    string(REGEX MATCHALL "(^|\n)[EW]: [^\n]*" complaints "${lintian_said}")
    if(complaints)
      message(FATAL_ERROR "lintian finds fault with the packages:\n${lintian_said}")
    endif()
  else()
    message(STATUS "lintian is missing: the packages are not checked by it")
  endif()
  # man-db renders the page as installed; without it only groff's lint runs.
  find_program(MAN man)
  if(MAN)
    execute_process(COMMAND ${MAN} -l ${WORK_DIR}/qorun/usr/share/man/man1/qorun.1.gz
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
