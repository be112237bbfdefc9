# cmake --install: the program in lib/trevox with bin/trevox a relative link
# to it (the program finds its directory, and so TREVOX.CFG, through the
# link); lib/trevox/TREVOX.CFG a link to SYSCONFDIR/ftn/trevox.cfg; the man
# page, the example configuration, the examples, the copyright and the
# changelog. The X11 module goes beside the program. Two components, which
# the Debian packages follow (debian/*.install): "program" and "x11" (the
# module, and the X libraries it needs). The packages take the files from
# here, but their copyright, changelog, logrotate file and systemd units the
# Debian way (debian/).
#
# SYSCONFDIR is worked out when installing, as GNUInstallDirs does, from the
# prefix given then (cmake --install --prefix P): /etc for the prefix /usr
# (the Debian package), P/etc for any other prefix, so that an install into
# a temporary prefix stays self-contained; an absolute CMAKE_INSTALL_SYSCONFDIR
# is used as it is.

set(TREVOX_PKGLIBDIR "lib/trevox" CACHE STRING "Program directory under the prefix")
set(TREVOX_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/trevox")
set(TREVOX_X11_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/trevox-x11")

install(TARGETS trevox RUNTIME DESTINATION ${TREVOX_PKGLIBDIR} COMPONENT program)
# The X11 backend, loaded from the program's directory when there is a display.
install(TARGETS trevox-x11 LIBRARY DESTINATION ${TREVOX_PKGLIBDIR} COMPONENT x11)

# Compressed as Debian ships documentation: gzip -9n, no name or time stored,
# so that the same input gives the same bytes.
function(trevox_gzip source target)
  add_custom_command(OUTPUT "${target}"
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh "${source}" "${target}"
    DEPENDS "${source}" VERBATIM)
endfunction()

# The man page with version and maintainer put in; the changelog and the
# copyright are the Debian package's.
configure_file(man/trevox.1 "${CMAKE_BINARY_DIR}/trevox.1" @ONLY)
trevox_gzip("${CMAKE_BINARY_DIR}/trevox.1" "${CMAKE_BINARY_DIR}/trevox.1.gz")
trevox_gzip("${CMAKE_SOURCE_DIR}/debian/changelog" "${CMAKE_BINARY_DIR}/changelog.gz")
add_custom_target(trevox_docs ALL DEPENDS "${CMAKE_BINARY_DIR}/trevox.1.gz" "${CMAKE_BINARY_DIR}/changelog.gz")

install(FILES "${CMAKE_BINARY_DIR}/trevox.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
install(FILES debian/copyright "${CMAKE_BINARY_DIR}/changelog.gz" dist/trevox.cfg.example
        DESTINATION ${TREVOX_DOCDIR} COMPONENT program)
install(FILES dist/trevox-poll.service dist/trevox-poll.timer dist/trevox.logrotate
        DESTINATION ${TREVOX_DOCDIR}/examples COMPONENT program)
install(FILES debian/copyright "${CMAKE_BINARY_DIR}/changelog.gz"
        DESTINATION ${TREVOX_X11_DOCDIR} COMPONENT x11)

file(RELATIVE_PATH program_link "/${CMAKE_INSTALL_BINDIR}" "/${TREVOX_PKGLIBDIR}/trevox")
configure_file(cmake/InstallLinks.cmake.in "${CMAKE_BINARY_DIR}/InstallLinks.cmake" @ONLY)
install(SCRIPT "${CMAKE_BINARY_DIR}/InstallLinks.cmake" COMPONENT program)
