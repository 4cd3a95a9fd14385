# Read by CPack before it makes the packages (CPACK_PROJECT_CONFIG_FILE).
if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER MATCHES "<[^<>@]+@[^<>@]+>$")
  message(WARNING "the packages' Maintainer, \"${CPACK_DEBIAN_PACKAGE_MAINTAINER}\", has no "
                  "address, which Debian's tools reject: a packager configures with "
                  "-DQORUN_PACKAGE_MAINTAINER=\"Name <email>\".")
endif()
