# A Debian package of the installed layout:  cpack -G DEB  in the build folder.
set(VORLANE_PACKAGE_MAINTAINER "Tarvell Firmware Tools <firmware-tools@tarvell.example>"
    CACHE STRING "Maintainer named in the packages")

set(CPACK_PACKAGE_NAME vorlane)
set(CPACK_PACKAGE_VENDOR "Tarvell")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VORLANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "flash firmware upgrade wizard for Keldmore Qor and Drav power supplies")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)  # debug information stays in the build
set(CPACK_SOURCE_GENERATOR "")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORLANE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link (Qt 6 among them), with their versions,
# read from the binaries by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "hicolor-icon-theme")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "srecord")
# The long description; CPack puts the summary line first and indents.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "VorlaneFyx (Qor and Drav) and VorlaneQor (Qor only) guide an operator
through upgrading the master controller and slave channel firmware of the
power supply over an RS-232 line, with a summary report in a dated log.
They run as windows or, without a display, in the terminal.

QylSim plays the instrument so the wizard can be shown without hardware;
qylsim-pty serves it on a pseudo-terminal for any serial program.
vorlane-pack packs and unpacks the firmware images the wizard carries.")

include(CPack)
