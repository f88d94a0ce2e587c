# Install components and the Debian packages.
#
# Components (cmake --install BUILD --component NAME):
#   hardware  a PC with the card: varno8, varno8-check, varno8-diag and their
#             manual pages
#   sim       varno8-sim and varno8-dosrun with their manual pages
#   dos       the DOS programs and the boot image under share/varno8
# Without --component everything is installed. Each component also gets its
# package's copyright file and changelog under share/doc/PACKAGE.
#
# The packages: `cpack --config BUILD/CPackConfig.cmake -B DIR` builds one
# Debian package per component, holding whatever that component installs:
#   hardware  varno8       (the host's architecture)
#   sim       varno8-sim   (the host's architecture)
#   dos       varno8-dos   (Architecture: all, DOS files are data to Linux)
# Each one's dependencies are found from its own binaries by dpkg-shlibdeps
# (packages dpkg-dev and file), so varno8 does not depend on the emulator
# library that only varno8-dosrun links.

# The maintainer goes into every package and its changelog. The default is
# at example.org, a domain reserved for examples, so no mail reaches a
# stranger; whoever hands packages out sets a real address.
set(VARNO8_PACKAGE_MAINTAINER "the varno8 authors <varno8@example.org>" CACHE STRING
    "The Maintainer field of the Debian packages, as 'Name <address>'")
# Builds configured before kept the former default, which lintian rejects
# (no mail host); nobody chose it, so it gives way to the new one.
if(VARNO8_PACKAGE_MAINTAINER STREQUAL "varno8 developers <varno8@localhost>")
  set_property(CACHE VARNO8_PACKAGE_MAINTAINER PROPERTY VALUE "the varno8 authors <varno8@example.org>")
endif()
if(NOT VARNO8_PACKAGE_MAINTAINER MATCHES "^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+\\.[^<>@ .]+>$")
  message(FATAL_ERROR "VARNO8_PACKAGE_MAINTAINER is '${VARNO8_PACKAGE_MAINTAINER}': "
    "give a name and a mail address with a full domain, as 'Jane Doe <jane@example.net>'")
endif()

# component  package: every component is packaged, under this name.
set(VARNO8_PACKAGES
  hardware varno8
  sim varno8-sim
  dos varno8-dos)

# The copyright file, machine-readable (debian/copyright format 1.0), made
# from LICENSE so the licence is written once.
set(VARNO8_DEBIAN_DIR ${PROJECT_BINARY_DIR}/debian)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no 'Copyright (c) ...' line followed by the licence text")
endif()
set(VARNO8_COPYRIGHT "${CMAKE_MATCH_1}")
# A field's continuation lines start with a space, an empty one is " .".
string(REPLACE "\n\n" "\n.\n" VARNO8_LICENSE_TEXT "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " VARNO8_LICENSE_TEXT " ${VARNO8_LICENSE_TEXT}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${VARNO8_DEBIAN_DIR}/copyright @ONLY)

# The changelog, in Debian's format, compressed as Debian ships it (-n: no
# name or time stamp inside, so the file depends on the text only).
find_program(VARNO8_GZIP gzip REQUIRED)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${VARNO8_DEBIAN_DIR}/source/changelog @ONLY)
add_custom_command(
  OUTPUT ${VARNO8_DEBIAN_DIR}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${VARNO8_DEBIAN_DIR}/source/changelog ${VARNO8_DEBIAN_DIR}/changelog
  COMMAND ${VARNO8_GZIP} -9 -n -f ${VARNO8_DEBIAN_DIR}/changelog
  DEPENDS ${VARNO8_DEBIAN_DIR}/source/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(package-docs ALL DEPENDS ${VARNO8_DEBIAN_DIR}/changelog.gz)
# cmake --install right after building `programs` needs it too.
add_dependencies(programs package-docs)

set(remaining ${VARNO8_PACKAGES})
while(remaining)
  list(POP_FRONT remaining component package)
  string(TOUPPER ${component} COMPONENT)
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${package})
  list(APPEND CPACK_COMPONENTS_ALL ${component})
  install(FILES ${VARNO8_DEBIAN_DIR}/copyright ${VARNO8_DEBIAN_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endwhile()

set(CPACK_PACKAGE_NAME varno8)
set(CPACK_PACKAGE_VENDOR "the varno8 authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VARNO8_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Files get their modes from the install rules; folders from this script.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/folder-modes.cmake)

# Each package's description: the synopsis line, then the long description
# wrapped for Debian's control file ("." is an empty line).
string(JOIN "\n" CPACK_DEBIAN_HARDWARE_DESCRIPTION
  "exerciser for an eight-port PCI serial card"
  "varno8 finds an eight-port PCI serial card with 16550-compatible UARTs,"
  "programs its eight channels and sends a fixed pseudo-random stream of"
  "letters on them, printing one line for every character sent and received."
  "varno8-check reads those lines and gives each channel's verdict: which"
  "channel is bad, and why. varno8-diag, the line test, tells a bad UART"
  "from a bad plug or cable, tests the handshake lines and measures the"
  "bit rate the channels really send at."
  "."
  "This package holds the programs for a Linux PC with the card. The"
  "simulated PC and card are in varno8-sim, the MS-DOS program and the boot"
  "floppy in varno8-dos.")
set(CPACK_DEBIAN_HARDWARE_PACKAGE_SUGGESTS "varno8-sim, varno8-dos")

set(CPACK_DEBIAN_SIM_PACKAGE_SOURCE varno8)
string(JOIN "\n" CPACK_DEBIAN_SIM_DESCRIPTION
  "simulated PC and serial card for the varno8 exerciser"
  "varno8-sim runs the varno8 exerciser on a simulated PC with a simulated"
  "eight-port serial card, to learn and rehearse on without the card: the"
  "plugs and cables fitted, and faults such as a dead transmitter or a"
  "missing UART, are chosen by a setting. varno8-dosrun runs the MS-DOS"
  "program VARNO8.COM (package varno8-dos) on an emulated x86 PC with the"
  "same simulated card.")
# The runs are checked with varno8-check; varno8-dosrun runs VARNO8.COM.
set(CPACK_DEBIAN_SIM_PACKAGE_RECOMMENDS "varno8, varno8-dos")

set(CPACK_DEBIAN_DOS_PACKAGE_SOURCE varno8)
set(CPACK_DEBIAN_DOS_PACKAGE_ARCHITECTURE all)
string(JOIN "\n" CPACK_DEBIAN_DOS_DESCRIPTION
  "MS-DOS program and boot floppy of the varno8 card exerciser"
  "VARNO8.COM is the varno8 exerciser for an eight-port PCI serial card as"
  "an MS-DOS program, for a PC whose BIOS has the PCI BIOS services;"
  "V8DIAG.COM is its line test, and V8CHECK.COM the per-channel verdict,"
  "from a saved log or live while the exerciser runs (V8CHECK /RUN)."
  "VARNO8.IMG is a 1.44 MB boot floppy that runs them on a PC with no"
  "operating system. They are installed under /usr/share/varno8, to be"
  "copied to a DOS disk or written to a floppy or USB stick; on Linux,"
  "varno8-dosrun (package varno8-sim) runs VARNO8.COM on a simulated card.")
# varno8-check checks the DOS program's logs; varno8-dosrun runs it here.
set(CPACK_DEBIAN_DOS_PACKAGE_SUGGESTS "varno8, varno8-sim")

include(CPack)
