# A build without qopack: configures a scratch tree with
# QORUN_BUILD_QOPACK=OFF, checks that none of qopack's four libraries was
# looked for, builds it and installs it. Needs SOURCE_DIR, WORK_DIR,
# GENERATOR and CXX_COMPILER.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
          -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=Release -DQORUN_BUILD_QOPACK=OFF
  OUTPUT_VARIABLE configured ERROR_VARIABLE configured RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring without qopack failed:\n${configured}")
endif()
load_cache(${WORK_DIR}/build READ_WITH_PREFIX found_ CLI11_DIR nlohmann_json_DIR ZLIB_LIBRARY
           OPENSSL_CRYPTO_LIBRARY)
foreach(variable CLI11_DIR nlohmann_json_DIR ZLIB_LIBRARY OPENSSL_CRYPTO_LIBRARY)
  if(DEFINED found_${variable})
    message(FATAL_ERROR "without qopack, ${variable} was still looked for")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build
                OUTPUT_VARIABLE built ERROR_VARIABLE built RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building without qopack failed:\n${built}")
endif()
set(ENV{DESTDIR} ${WORK_DIR}/destdir)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${WORK_DIR}/build --prefix /usr
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
foreach(file bin/qorun lib)
  if(NOT EXISTS ${WORK_DIR}/destdir/usr/${file})
    message(FATAL_ERROR "without qopack, /usr/${file} is not installed")
  endif()
endforeach()
file(GLOB_RECURSE qopack_files ${WORK_DIR}/destdir/*qopack*)
if(qopack_files)
  message(FATAL_ERROR "without qopack, these are still installed: ${qopack_files}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
