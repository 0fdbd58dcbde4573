# Read by CPack before it makes a package. A Debian package installs into
# /usr, and the installed program finds its print module only under the
# prefix its build was configured with.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
    message(FATAL_ERROR "The Debian package installs into /usr, and this build into "
        "${CPACK_PACKAGING_INSTALL_PREFIX}: make the package with tools/package.sh")
endif()
