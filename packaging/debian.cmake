# The Debian package: `cpack -G DEB` in a build tree, or the "package" preset.
# Who maintains the package and where the project lives are the packager's to
# say; nothing made up is shipped.
set(QORUN_PACKAGE_MAINTAINER "The qorun developers" CACHE STRING
  "The Debian package's Maintainer field, \"Name <email>\" as Debian policy asks")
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
install(FILES ${QORUN_DEBIAN_COPYRIGHT} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qorun)
set(CPACK_PACKAGE_VENDOR "The qorun developers")
set(CPACK_PACKAGE_CONTACT "${QORUN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QORUN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "extract the files stored in a game's resource file")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "qorun unpacks a game's resource file, one archive of named files behind a\n"
  "directory, into the current directory. It keeps the conventions of a DOS\n"
  "program: its banner, CR LF lines, 8.3 file names and a failure report that\n"
  "waits for a key. Its exit status tells whether every file was extracted, and\n"
  "it never writes the archive or through a symbolic link. qopack lists such\n"
  "archives and builds them from ordinary files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries from dpkg-shlibdeps, and the programs the shipped tools run.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
qorun_listed_packages(run_packages ROLE run FOR qorun qopack)
list(JOIN run_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# Empty means no field: CPack leaves Homepage out.
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QORUN_HOMEPAGE}")
set(CPACK_STRIP_FILES ON)
include(CPack)
