# Run by CPack once it has made the packages (CPACK_POST_BUILD_SCRIPTS), for
# what CPack 3.25 cannot write itself: every package's changelog.gz, in
# Debian's format and signed by the package's Maintainer (which a packager may
# also give as `cpack -D CPACK_DEBIAN_PACKAGE_MAINTAINER=...`), and for the
# library packages a Multi-Arch field and an ldconfig trigger in place of the
# ldconfig calls CPack puts into postinst and postrm.
# CPACK_QORUN_MULTIARCH_PACKAGES names the packages that are Multi-Arch: same,
# CPACK_QORUN_LIBRARY_PACKAGES those that ship a shared library.
find_program(GZIP gzip REQUIRED)
# TIMESTAMP takes SOURCE_DATE_EPOCH where it is set, for a reproducible build.
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(PROJECT_VERSION ${CPACK_PACKAGE_VERSION})
set(QORUN_CHANGELOG_MAINTAINER "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
set(QORUN_CHANGELOG_DATE "${date}")

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(file ${deb} NAME)
  string(REGEX REPLACE "_.*" "" package ${file})
  set(tree ${CPACK_TOPLEVEL_DIRECTORY}/fix/${package})
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY}/fix)
  execute_process(COMMAND dpkg-deb -R ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)

  set(changelog usr/share/doc/${package}/changelog)
  configure_file(${CPACK_QORUN_CHANGELOG} ${tree}/${changelog} @ONLY)
  execute_process(COMMAND ${GZIP} -9 -n ${tree}/${changelog} COMMAND_ERROR_IS_FATAL ANY)
  file(MD5 ${tree}/${changelog}.gz md5)
  file(APPEND ${tree}/DEBIAN/md5sums "${md5}  ${changelog}.gz\n")

  if(package IN_LIST CPACK_QORUN_MULTIARCH_PACKAGES)
    file(READ ${tree}/DEBIAN/control control)
    string(REPLACE "\nDescription:" "\nMulti-Arch: same\nDescription:" control "${control}")
    file(WRITE ${tree}/DEBIAN/control "${control}")
  endif()
  if(package IN_LIST CPACK_QORUN_LIBRARY_PACKAGES)
    file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
    file(WRITE ${tree}/DEBIAN/triggers "activate-noawait ldconfig\n")
  endif()
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b ${tree} ${deb}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
