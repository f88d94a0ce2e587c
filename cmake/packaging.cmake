# Install components and the Debian package.
#
# Components (cmake --install BUILD --component NAME):
#   hardware  varno8 and varno8-check with their manual pages: a PC with the card
#   sim       varno8-sim and varno8-dosrun with their manual pages
#   dos       VARNO8.COM (and the boot image) under share/varno8
# Without --component everything is installed.
#
# The package: `cpack --config BUILD/CPackConfig.cmake -G DEB -B DIR` builds
# one .deb holding every component, with its dependencies found from the
# binaries by dpkg-shlibdeps (package dpkg-dev, and file).

set(VARNO8_PACKAGE_MAINTAINER "varno8 developers <varno8@localhost>" CACHE STRING
    "The Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME varno8)
set(CPACK_PACKAGE_VENDOR varno8)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "exerciser for an eight-port PCI serial card")
# The extended description, wrapped as Debian's control files want it.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "varno8 finds an eight-port PCI serial card with 16550-compatible UARTs,"
  "programs its eight channels and sends a fixed pseudo-random stream of"
  "letters on them, printing one line for every character sent and received."
  "varno8-check reads those lines and gives each channel's verdict."
  "."
  "The package holds the exerciser for a Linux PC with the card (varno8), the"
  "checker (varno8-check), a simulated PC and card to rehearse on"
  "(varno8-sim), the DOS program VARNO8.COM, a runner that shows the DOS"
  "program on the simulated card (varno8-dosrun), and VARNO8.IMG, a boot"
  "floppy that starts VARNO8.COM on a PC with no operating system.")
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VARNO8_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
