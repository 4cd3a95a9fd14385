# The Debian packages: `cpack -G DEB` in a build tree, or the "package" preset.
# Each install component is one package, split the way Debian splits a
# library: the tools; the mount; the shared library, named for its SONAME; its
# development files; and the same two for the PhysicsFS archiver.
# Who maintains the package and where the project lives are the packager's to
# say; nothing made up is shipped.
set(QORUN_PACKAGE_MAINTAINER "" CACHE STRING
  "The Debian package's Maintainer field, \"Name <email>\" as Debian policy asks")
# Without one the packages say who made them but give no address, which
# Debian's tools reject: CPack warns of it (packaging/cpack_options.cmake).
if(QORUN_PACKAGE_MAINTAINER)
  set(package_maintainer "${QORUN_PACKAGE_MAINTAINER}")
else()
  set(package_maintainer "The qorun developers")
endif()
set(QORUN_HOMEPAGE "" CACHE STRING
  "The project's web address: the Debian package's Homepage field and the copyright file's Source; none when empty")

include(QorunPackageList)

# /usr/share/doc/qorun/copyright in the machine-readable Debian format, made
# from LICENSE (MIT, "Expat" in Debian's names). QORUN_DEBIAN_COPYRIGHT names
# the file, for every package that needs its own copy.
set(QORUN_DEBIAN_COPYRIGHT ${PROJECT_BINARY_DIR}/packaging/copyright)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no \"Copyright (c) ...\" line followed by the licence text")
endif()
set(copyright_holder "${CMAKE_MATCH_1}")
# Continuation lines begin with a blank; an empty line is written " .".
string(REGEX REPLACE "\n\n" "\n.\n" license_text "${CMAKE_MATCH_2}")
string(REGEX REPLACE "\n" "\n " license_text " ${license_text}")
if(QORUN_HOMEPAGE)
  set(copyright_source "Source: ${QORUN_HOMEPAGE}\n")
endif()
file(CONFIGURE OUTPUT ${QORUN_DEBIAN_COPYRIGHT} @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: @PROJECT_NAME@
@copyright_source@
Files: *
Copyright: @copyright_holder@
License: Expat
@license_text@
")
install(FILES ${QORUN_DEBIAN_COPYRIGHT} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tools)


set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME qorun)
set(CPACK_PACKAGE_VENDOR "The qorun developers")
set(CPACK_PACKAGE_CONTACT "${package_maintainer}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${package_maintainer}")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack_options.cmake)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries from dpkg-shlibdeps; the rest each package declares below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A library package says which version of it a program built against it needs:
# this one or any later one of the same SONAME.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The changelog, Multi-Arch and the ldconfig trigger, which CPack cannot write
# itself.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/fix_debian_packages.cmake)
set(CPACK_QORUN_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/changelog.in)
set(CPACK_QORUN_LIBRARY_PACKAGES "")
set(CPACK_QORUN_MULTIARCH_PACKAGES "")
# dpkg-shlibdeps finds libqorun.so.${QORUN_SOVERSION}, which libqorun-physfs needs, in the
# build tree; the dependency on its package is declared below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/libqorun)
# Empty means no field: CPack leaves Homepage out.
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QORUN_HOMEPAGE}")
set(CPACK_STRIP_FILES ON)
# CPack puts this summary in front of every package's description unless it
# is its own default; each package's summary is then its description's first
# line.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_PACKAGE_NAME} built using CMake")

set(CPACK_COMPONENTS_ALL "")
# qorun_debian_package(COMPONENT PACKAGE SECTION DEPENDS SUMMARY DESCRIPTION...)
# Makes the install component COMPONENT the Debian package PACKAGE, with its
# own copy of the copyright file. DEPENDS is added to what
# dpkg-shlibdeps finds that its binaries need; the pieces of DESCRIPTION are
# joined.
macro(qorun_debian_package component package section depends summary)
  string(CONCAT description ${ARGN})
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${upper}_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${section})
  set(CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS "${depends}")
  set(CPACK_COMPONENT_${upper}_DESCRIPTION "${summary}\n${description}")
  list(APPEND CPACK_COMPONENTS_ALL ${component})
  if(NOT package STREQUAL PROJECT_NAME)
    install(FILES ${QORUN_DEBIAN_COPYRIGHT}
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  endif()
endmacro()

set(same_version "(= ${PROJECT_VERSION})")
string(CONCAT about_format
  "A resource file is one archive that holds a game's files one after\n"
  "another, behind a directory at its start.\n")

# The programs the shipped tools run.
qorun_listed_packages(run_packages ROLE run FOR qorun qopack)
list(JOIN run_packages ", " tools_depends)
qorun_debian_package(tools qorun utils "${tools_depends}"
  "extract the files stored in a game's resource file"
  "qorun unpacks a game's resource file, one archive of named files behind a\n"
  "directory, into the current directory. It keeps the conventions of a DOS\n"
  "program: its banner, CR LF lines, 8.3 file names and a failure report that\n"
  "waits for a key. Its exit status tells whether every file was extracted, and\n"
  "it never writes the archive or through a symbolic link. qopack lists such\n"
  "archives and builds them from ordinary files.")
if(QORUN_BUILD_QOMOUNT)
  qorun_listed_packages(qomount_packages ROLE run FOR qomount)
  list(JOIN qomount_packages ", " qomount_depends)
  qorun_debian_package(qomount qomount utils "${qomount_depends}"
    "show a game's resource file as a read-only directory (FUSE)"
    "${about_format}qomount mounts such an archive as a directory that holds the\n"
    "files qorun would extract, read in place: under the names qorun creates,\n"
    "found in any letter case, read-only.")
endif()
if(QORUN_BUILD_QOVIEW)
  qorun_listed_packages(qoview_packages ROLE run FOR qoview)
  list(JOIN qoview_packages ", " qoview_depends)
  qorun_debian_package(qoview qoview utils "${qoview_depends}"
    "look inside a game's resource files in the browser"
    "${about_format}qoview serves a local web page that shows such an archive:\n"
    "the verdict of qopack check, every directory entry and its state, a map of\n"
    "where every byte lies, and previews of its pictures (PCX, ILBM, BMP, GIF,\n"
    "TGA), text (code page 437), sounds (VOC, WAV) and bytes; entries download\n"
    "alone or as a zip.")
endif()
# The libraries' packages install side by side for several architectures.
list(APPEND CPACK_QORUN_LIBRARY_PACKAGES libqorun${QORUN_SOVERSION})
list(APPEND CPACK_QORUN_MULTIARCH_PACKAGES libqorun${QORUN_SOVERSION} libqorun-dev)
qorun_debian_package(library libqorun${QORUN_SOVERSION} libs ""
  "read a game's resource files in place (shared library)"
  "${about_format}libqorun reads such archives in place, from C and C++,\n"
  "holding and naming what qorun would extract.")
qorun_debian_package(development libqorun-dev libdevel "libqorun${QORUN_SOVERSION} ${same_version}"
  "read a game's resource files in place (development files)"
  "${about_format}This package holds libqorun's headers, its static library,\n"
  "its CMake package, its pkg-config file and its manual page.")
if(QORUN_BUILD_PHYSFS)
  list(APPEND CPACK_QORUN_LIBRARY_PACKAGES libqorun-physfs${QORUN_SOVERSION})
  list(APPEND CPACK_QORUN_MULTIARCH_PACKAGES libqorun-physfs${QORUN_SOVERSION} libqorun-physfs-dev)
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

if(QORUN_BUILD_PYTHON)
  # The interpreter of the version the module was built for, as dh-python
  # would say it.
  qorun_listed_packages(python_packages ROLE run FOR python3-qorun)
  math(EXPR python_next "${Python3_VERSION_MINOR} + 1")
  set(python_range "(>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${python_next})")
  list(TRANSFORM python_packages REPLACE "^python3$" "python3 ${python_range}")
  list(JOIN python_packages ", " python_depends)
  qorun_debian_package(python python3-qorun python "${python_depends}"
    "read and build a game's resource files from Python"
    "${about_format}The Python 3 module qorun reads such archives the way zipfile\n"
    "reads zips, holding and naming what qorun would extract, and builds them.")
endif()

include(CPack)
