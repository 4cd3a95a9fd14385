# qorun_require(NAME DEBIAN_PACKAGE [find_package arguments...])
# Finds a dependency with find_package, and when it is missing stops the
# configuration with an error that names the Debian package to install.
# packaging/dependencies.txt lists every package; a build never installs one.
macro(qorun_require name debian_package)
  find_package(${name} ${ARGN} QUIET)
  if(NOT ${name}_FOUND)
    message(FATAL_ERROR
      "${name} was not found: install the Debian package ${debian_package} "
      "(packaging/install-dependencies installs every package the build needs)")
  endif()
endmacro()

# qorun_require_pkg(PREFIX MODULE DEBIAN_PACKAGE)
# The same for a library found through pkg-config; gives PkgConfig::PREFIX.
macro(qorun_require_pkg prefix module debian_package)
  find_package(PkgConfig QUIET)
  if(NOT PKG_CONFIG_FOUND)
    message(FATAL_ERROR "pkg-config was not found: install the Debian package pkg-config")
  endif()
  pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${module})
  if(NOT ${prefix}_FOUND)
    message(FATAL_ERROR
      "${module} was not found by pkg-config: install the Debian package ${debian_package} "
      "(packaging/install-dependencies installs every package the build needs)")
  endif()
endmacro()

# qorun_require_python()
# Finds the Python 3 interpreter and headers and pybind11, for the Python
# module. The interpreter is Debian's /usr/bin/python3, whose dist-packages
# the module installs into, unless Python3_EXECUTABLE names another: the
# python3 first on PATH may be one that does not see Debian's packages.
macro(qorun_require_python)
  if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The Python the module is built for")
  endif()
  qorun_require(Python3 python3-dev COMPONENTS Interpreter Development.Module)
  # Found after Python3, pybind11 builds for that interpreter.
  qorun_require(pybind11 pybind11-dev CONFIG)
endmacro()
