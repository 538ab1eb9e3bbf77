# `cpack` (`make package`): a Debian package of what `cmake --install` installs, under /usr,
# with its library dependencies computed by dpkg-shlibdeps. Its fields come from debian/control
# (cmake/identity.cmake), so it is the package that `dpkg-buildpackage` builds from debian/.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME osb-advert)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The OSB Advert developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${OSB_PACKAGE_SUMMARY}")
set(CPACK_PACKAGE_DESCRIPTION "${OSB_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OSB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION ${OSB_PACKAGE_SECTION})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${OSB_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS ${OSB_PACKAGE_SUGGESTS})
include(CPack)
