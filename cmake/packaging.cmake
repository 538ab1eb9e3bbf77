# `cpack` (`make package`): a Debian package of what `cmake --install` installs, under /usr,
# with its library dependencies computed by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME osb-advert)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The OSB Advert developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mid-90s BBS advertisement show on an emulated PC")
set(CPACK_PACKAGE_DESCRIPTION
    "osb-advert runs the DOS advertisement of the Orbital Starforge Beacon, a
dial-up bulletin board, as a mid-90s PC showed it: advert text on EGA and VGA
graphics screens, a four-channel OPL2 FM tune, letter shading in step with the
tune, an ASCII-art logo under a parallax star field, and typed closing credits.
It plays in a window with sound, in a text terminal (also as a bulletin
board's door), or renders to PNG frames, a WAV file, a VGM log of the FM chip
and a video, deterministically.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The OSB Advert developers <osb-advert@example.org>"
    CACHE STRING "The Debian package's Maintainer field (data/changelog names it too)")
# Debian keeps "games" for programs in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${OSB_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# --video runs ffmpeg; nothing else needs it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS ffmpeg)
include(CPack)
