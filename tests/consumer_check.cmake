# Builds programs that know libqorun only by what it installs, against the
# tree that `cmake --install` writes under DESTDIR, and runs them on the demo
# archive against what qorun extracts from it: a C program through pkg-config,
# a C++ program through the CMake package, and the examples of libqorun(3).
# Needs BUILD_DIR, SOURCE_DIR, WORK_DIR, LIBDIR, QORUN, QOPACK, C_COMPILER,
# CXX_COMPILER, FLAGS (the build's compiler flags: a sanitizer's runtime
# must come first) and C_LINK_FLAGS (what else linking the C program needs).
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/extracted)
set(destdir ${WORK_DIR}/destdir)
set(prefix /opt/qorun)
set(ENV{DESTDIR} ${destdir})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
unset(ENV{DESTDIR})
set(ENV{LD_LIBRARY_PATH} ${destdir}${prefix}/${LIBDIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}\nfailed (${status}):\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

# The demo archive, and what qorun leaves in an empty directory for it.
set(demo_files readme.txt level01.map credits.txt longername)
list(TRANSFORM demo_files PREPEND ${SOURCE_DIR}/examples/demo/)
set(archive ${WORK_DIR}/demo.res)
run(${QOPACK} create ${archive} ${demo_files})
execute_process(COMMAND ${QORUN} ../demo.res WORKING_DIRECTORY ${WORK_DIR}/extracted
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

# C, with the flags that `pkg-config --cflags --libs` gives for the tree.
set(ENV{PKG_CONFIG_PATH} ${destdir}${prefix}/${LIBDIR}/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${destdir})
run(pkg-config --cflags --libs qorun qorun-physfs)
separate_arguments(pkg_flags UNIX_COMMAND "${output}")
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
separate_arguments(c_link_flags UNIX_COMMAND "${C_LINK_FLAGS}")
run(${C_COMPILER} -std=c99 -Wall -Wextra -pedantic -Werror ${flags}
    ${SOURCE_DIR}/tests/consumer/compare_c.c ${pkg_flags} ${c_link_flags} -o ${WORK_DIR}/compare_c)
run(${WORK_DIR}/compare_c ${archive} ${WORK_DIR}/extracted)
unset(ENV{PKG_CONFIG_PATH})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})

# C++ with PhysicsFS, C with the static library, and the examples, through
# find_package.
foreach(project tests/consumer tests/consumer/static_c examples/library)
  string(MAKE_C_IDENTIFIER ${project} name)
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/${project} -B ${WORK_DIR}/${name}
      -DCMAKE_PREFIX_PATH=${destdir}${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
      -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_C_FLAGS=${FLAGS}" "-DCMAKE_CXX_FLAGS=${FLAGS}"
      "-DCMAKE_EXE_LINKER_FLAGS=${C_LINK_FLAGS}")
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/${name})
endforeach()
run(${WORK_DIR}/tests_consumer/compare_cxx ${archive} ${WORK_DIR}/extracted)

# The static library extracts what qorun does.
file(MAKE_DIRECTORY ${WORK_DIR}/static-extracted)
run(${WORK_DIR}/tests_consumer_static_c/extract_c ${archive} ${WORK_DIR}/static-extracted)
file(GLOB expected_files RELATIVE ${WORK_DIR}/extracted ${WORK_DIR}/extracted/*)
file(GLOB found_files RELATIVE ${WORK_DIR}/static-extracted ${WORK_DIR}/static-extracted/*)
if(NOT found_files STREQUAL expected_files)
  message(FATAL_ERROR "extract_c wrote ${found_files}, qorun ${expected_files}")
endif()
foreach(name IN LISTS expected_files)
  run(${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/extracted/${name}
      ${WORK_DIR}/static-extracted/${name})
endforeach()

# A C++ program built to an older standard fails to build, saying why.
file(WRITE ${WORK_DIR}/cxx17.cc "#include <qorun/archive.hpp>\nint main() { return 0; }\n")
execute_process(COMMAND ${CXX_COMPILER} -std=c++17 -I${destdir}${prefix}/include -c
                        ${WORK_DIR}/cxx17.cc -o ${WORK_DIR}/cxx17.o
                RESULT_VARIABLE status ERROR_VARIABLE output OUTPUT_QUIET)
if(status EQUAL 0 OR NOT output MATCHES "needs C\\+\\+20")
  message(FATAL_ERROR "qorun/archive.hpp under -std=c++17 gave (${status}):\n${output}")
endif()

run(${WORK_DIR}/examples_library/show_entries ${archive})
if(NOT output MATCHES "^README.TXT +[0-9]+\nLEVEL01.MAP")
  message(FATAL_ERROR "show_entries lists:\n${output}")
endif()
file(READ ${WORK_DIR}/extracted/README.TXT readme)
foreach(example read_entry show_entries)
  run(${WORK_DIR}/examples_library/${example} ${archive} Readme.Txt)
  if(NOT output STREQUAL readme)
    message(FATAL_ERROR "${example} reads README.TXT as:\n${output}")
  endif()
endforeach()
