# cpack -G DEB (from a build directory configured with -DCMAKE_INSTALL_PREFIX=/usr;
# tools/build-deb.sh does it all): two packages from the install components.
#   trevox      the program, its man page, configuration and examples; what
#               dpkg-shlibdeps finds for the program (libc and the C++
#               runtime); /etc/ftn/trevox.cfg a conffile; the maintainer
#               scripts make and purge /var/log/ftn.
#   trevox-x11  the console window's X11 module; trevox of the same version
#               and the X libraries.

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "trevox")
set(CPACK_PACKAGE_VENDOR "Trevox developers")
set(CPACK_PACKAGE_CONTACT "${TREVOX_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program x11)
set(CPACK_COMPONENT_X11_DEPENDS program)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)  # trevox-x11: trevox (= version)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TREVOX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "comm")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME "trevox")
# Most nodes run it from cron or systemd without a display: the window is
# offered, not pulled in with the X libraries.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SUGGESTS "trevox-x11, binkd")
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION
  "poll generator for FidoNet-technology mailers such as binkd\n\
Trevox makes sure that an empty flow file (a poll) exists in the mailer's\n\
outbound for every node address it is given, on the command line or in list\n\
files, so that a mailer such as binkd calls those nodes. It logs in FidoNet\n\
style and shows its progress on the terminal, or in a console window of its\n\
own when trevox-x11 is installed and a display is there.")

set(CPACK_DEBIAN_X11_PACKAGE_NAME "trevox-x11")
set(CPACK_COMPONENT_X11_DESCRIPTION
  "X11 console window for the Trevox poll generator\n\
With this module installed, trevox shows its progress in a console window\n\
of its own when it runs on an X display: an 80 x 24 text screen in the PC\n\
font, with scroll-back, selection and message boxes. Without it, or without\n\
a display, trevox uses the terminal.")

set(debian "${CMAKE_BINARY_DIR}/deb")
file(WRITE "${debian}/conffiles" "/etc/ftn/trevox.cfg\n")
file(COPY dist/debian/postinst dist/debian/postrm DESTINATION "${debian}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_CONTROL_EXTRA "${debian}/conffiles;${debian}/postinst;${debian}/postrm")

# A package is only right for the prefix /usr: its links and conffile name
# /etc/ftn, which GNUInstallDirs gives for that prefix alone.
configure_file(cmake/CPackProjectConfig.cmake.in "${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake" @ONLY)
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake")

include(CPack)
