# The Debian packages: `cpack -G DEB` in a build tree, or the "package" preset.
# Each install component is one package, split the way Debian splits a
# library: the tools; the shared library, named for its SONAME; its
# development files; and the same two for the PhysicsFS archiver.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME qorun)
set(CPACK_PACKAGE_VENDOR "The qorun developers")
set(CPACK_PACKAGE_CONTACT "The qorun developers <qorun@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A library package says which version of it a program built against it needs.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# dpkg-shlibdeps finds libqorun.so.1, which libqorun-physfs needs, in the
# build tree; the dependency on its package is declared below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/libqorun)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_STRIP_FILES ON)
# CPack puts this summary in front of every package's description unless it
# is its own default; each package's summary is then its description's first
# line.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_PACKAGE_NAME} built using CMake")

set(CPACK_COMPONENTS_ALL "")
# qorun_debian_package(COMPONENT PACKAGE SECTION DEPENDS SUMMARY DESCRIPTION...)
# Makes the install component COMPONENT the Debian package PACKAGE. DEPENDS
# is added to what dpkg-shlibdeps finds that its binaries need; the pieces of
# DESCRIPTION are joined.
macro(qorun_debian_package component package section depends summary)
  string(CONCAT description ${ARGN})
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${upper}_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${section})
  set(CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS "${depends}")
  set(CPACK_COMPONENT_${upper}_DESCRIPTION "${summary}\n${description}")
  list(APPEND CPACK_COMPONENTS_ALL ${component})
endmacro()

set(same_version "(= ${PROJECT_VERSION})")
string(CONCAT about_format
  "A resource file is one archive that holds a game's files one after\n"
  "another, behind a directory at its start.\n")

qorun_debian_package(tools qorun utils ""
  "extract the files stored in a game's resource file"
  "qorun unpacks a game's resource file, one archive of named files behind a\n"
  "directory, into the current directory, with the messages and the DOS file\n"
  "name rules of the DOS tool it stands in for. qopack lists such archives and\n"
  "builds them from ordinary files.")
qorun_debian_package(library libqorun${QORUN_SOVERSION} libs ""
  "read a game's resource files in place (shared library)"
  "${about_format}libqorun reads such archives in place, from C and C++,\n"
  "holding and naming what qorun would extract.")
qorun_debian_package(development libqorun-dev libdevel "libqorun${QORUN_SOVERSION} ${same_version}"
  "read a game's resource files in place (development files)"
  "${about_format}This package holds libqorun's headers, its static library,\n"
  "its CMake package and its pkg-config file.")
if(QORUN_BUILD_PHYSFS)
  qorun_debian_package(physfs libqorun-physfs${QORUN_SOVERSION} libs
    "libqorun${QORUN_SOVERSION} ${same_version}"
    "PhysicsFS archiver for a game's resource files (shared library)"
    "${about_format}libqorun-physfs lets PhysicsFS mount such archives.")
  qorun_debian_package(physfs_development libqorun-physfs-dev libdevel
    "libqorun-dev ${same_version}, libqorun-physfs${QORUN_SOVERSION} ${same_version}, libphysfs-dev"
    "PhysicsFS archiver for a game's resource files (development files)"
    "${about_format}This package holds libqorun-physfs's header, its CMake\n"
    "targets and its pkg-config file.")
endif()

include(CPack)
