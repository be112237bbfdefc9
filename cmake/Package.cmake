# cpack -G DEB (from a build directory configured with -DCMAKE_INSTALL_PREFIX=/usr):
# the installed layout, dependencies from dpkg-shlibdeps and zlib, console-data
# recommended for the PC font, /etc/ftn/trevox.cfg a conffile.

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "trevox")
set(CPACK_PACKAGE_VENDOR "Trevox developers")
set(CPACK_PACKAGE_CONTACT "Trevox developers <trevox@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "FTN poll generator for FidoNet-technology mailers such as binkd")
set(CPACK_PACKAGE_DESCRIPTION
  "Trevox makes sure that an empty flow file (a poll) exists in the mailer's\n\
outbound for every node address it is given, on the command line or in list\n\
files, so that a mailer such as binkd calls those nodes. It logs in FidoNet\n\
style and shows its progress in a console window under X11, or on the\n\
terminal without a display.")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "comm")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time to read the gzip-compressed console fonts, so
# dpkg-shlibdeps does not see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "zlib1g (>= 1:1.1.4)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "console-data")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "binkd")

set(conffiles "${CMAKE_BINARY_DIR}/deb/conffiles")
file(WRITE "${conffiles}" "/etc/ftn/trevox.cfg\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${conffiles}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# A package is only right for the prefix /usr: its links and conffile name
# /etc/ftn, which GNUInstallDirs gives for that prefix alone.
configure_file(cmake/CPackProjectConfig.cmake.in "${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake" @ONLY)
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake")

include(CPack)
