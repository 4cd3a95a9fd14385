# qorun_install_pkg_config(TEMPLATE COMPONENT)
# Installs the pkg-config file that TEMPLATE (NAME.pc.in) makes, written at
# install time, so that its prefix is the one installed into: `cmake --install
# --prefix`, DESTDIR and CPack's staging all give the right paths. The
# template may use @prefix@, @libdir@, @includedir@ and @PROJECT_VERSION@.
function(qorun_install_pkg_config template component)
  get_filename_component(name ${template} NAME_WLE)
  get_filename_component(template ${template} ABSOLUTE)
  install(CODE "
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
    set(libdir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}\")
    set(includedir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_INCLUDEDIR}\")
    set(pc \"\$ENV{DESTDIR}\${libdir}/pkgconfig/${name}\")
    message(STATUS \"Installing: \${pc}\")
    configure_file(\"${template}\" \"\${pc}\" @ONLY)
    " COMPONENT ${component})
endfunction()
