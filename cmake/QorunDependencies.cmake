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
