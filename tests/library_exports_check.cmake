# Checks that each shared library in LIBRARIES (a list) exports the C API
# alone: every defined dynamic symbol is a qorun_ function or the library's
# version node, so no C++ type, template or standard library part becomes
# part of its binary interface. Needs NM.
foreach(library IN LISTS LIBRARIES)
  execute_process(COMMAND ${NM} -D --defined-only ${library} OUTPUT_VARIABLE symbols
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" symbols "${symbols}")
  set(exported 0)
  foreach(line IN LISTS symbols)
    if(line STREQUAL "")
      continue()
    endif()
    # "ADDRESS TYPE NAME@@NODE", or "0 A NODE" (or "NODE@@NODE") for the
    # version node itself.
    if(line MATCHES " A QORUN(_[A-Z]+)?_[0-9]+(@@QORUN(_[A-Z]+)?_[0-9]+)?$")
      continue()
    endif()
    if(NOT line MATCHES " T qorun_[a-z_0-9]+@@QORUN(_[A-Z]+)?_[0-9]+$")
      message(FATAL_ERROR "${library} exports more than its C API:\n  ${line}")
    endif()
    math(EXPR exported "${exported} + 1")
  endforeach()
  if(exported EQUAL 0)
    message(FATAL_ERROR "${library} exports nothing")
  endif()
  message(STATUS "${library}: ${exported} qorun_ functions")
endforeach()
