# cmake --install: the program (and its X11 module) in lib/trevox with bin/trevox a relative link to
# it (the program finds its directory, and so TREVOX.CFG, through the link);
# lib/trevox/TREVOX.CFG a link to SYSCONFDIR/ftn/trevox.cfg; the README, the
# example configuration, the LICENSE, examples and the man page.
#
# SYSCONFDIR is worked out when installing, as GNUInstallDirs does, from the
# prefix given then (cmake --install --prefix P): /etc for the prefix /usr
# (the Debian package), P/etc for any other prefix, so that an install into
# a temporary prefix stays self-contained; an absolute CMAKE_INSTALL_SYSCONFDIR
# is used as it is.

set(TREVOX_PKGLIBDIR "lib/trevox" CACHE STRING "Program directory under the prefix")
set(TREVOX_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/trevox")

install(TARGETS trevox RUNTIME DESTINATION ${TREVOX_PKGLIBDIR})
# The X11 backend, loaded from the program's directory when there is a display.
install(TARGETS trevox-x11 LIBRARY DESTINATION ${TREVOX_PKGLIBDIR})

install(FILES README.md LICENSE dist/trevox.cfg.example DESTINATION ${TREVOX_DOCDIR})
install(FILES dist/trevox-poll.service dist/trevox-poll.timer dist/trevox.logrotate
        DESTINATION ${TREVOX_DOCDIR}/examples)

# The man page with the project version put in, compressed as Debian's man
# pages are.
configure_file(man/trevox.1 "${CMAKE_BINARY_DIR}/trevox.1" @ONLY)
set(manpage "${CMAKE_BINARY_DIR}/trevox.1.gz")
add_custom_command(OUTPUT "${manpage}"
  COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh "${CMAKE_BINARY_DIR}/trevox.1" "${manpage}"
  DEPENDS "${CMAKE_BINARY_DIR}/trevox.1" VERBATIM)
add_custom_target(trevox_manpage ALL DEPENDS "${manpage}")
install(FILES "${manpage}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

file(RELATIVE_PATH program_link "/${CMAKE_INSTALL_BINDIR}" "/${TREVOX_PKGLIBDIR}/trevox")
configure_file(cmake/InstallLinks.cmake.in "${CMAKE_BINARY_DIR}/InstallLinks.cmake" @ONLY)
install(SCRIPT "${CMAKE_BINARY_DIR}/InstallLinks.cmake")
