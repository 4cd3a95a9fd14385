# The Debian package: `cpack -G DEB` in a build tree, or the "package" preset.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qorun)
set(CPACK_PACKAGE_VENDOR "The qorun developers")
set(CPACK_PACKAGE_CONTACT "The qorun developers <qorun@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "extract the files stored in a game's resource file")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "qorun unpacks a game's resource file, one archive of named files behind a\n"
  "directory, into the current directory, with the messages and the DOS file\n"
  "name rules of the DOS tool it stands in for. qopack lists such archives and\n"
  "builds them from ordinary files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_STRIP_FILES ON)
include(CPack)
