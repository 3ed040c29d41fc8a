# The Debian package: `cmake --build <dir> --target package` (or `cpack`) in a build configured
# for /usr, as scripts/package does.

# Debian versions start with a digit and allow no '-' without a revision: v1.2-3-gabc becomes
# 1.2+3+gabc; a bare commit (no tag yet) becomes PROJECT_VERSION~gitabc, below the release.
set(ORVANE_DEB_VERSION "${ORVANE_GIT_DESCRIBE}")
if(ORVANE_DEB_VERSION MATCHES "^v?[0-9]+\\.[0-9]")
  string(REGEX REPLACE "^v" "" ORVANE_DEB_VERSION "${ORVANE_DEB_VERSION}")
else()
  set(ORVANE_DEB_VERSION "${PROJECT_VERSION}~git${ORVANE_DEB_VERSION}")
endif()
string(REGEX REPLACE "[^A-Za-z0-9.+~]" "+" ORVANE_DEB_VERSION "${ORVANE_DEB_VERSION}")

set(ORVANE_PACKAGE_MAINTAINER "Orvane developers <developers@orvane.org>"
    CACHE STRING "Maintainer field of the Debian package")

# The changelog entry carries the commit's date, so that the same commit gives the same package.
set(ORVANE_CHANGELOG_DATE "")
if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%aD
                  WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                  OUTPUT_VARIABLE ORVANE_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT ORVANE_CHANGELOG_DATE)
  string(TIMESTAMP ORVANE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
configure_file(packaging/changelog.in "${PROJECT_BINARY_DIR}/packaging/changelog" @ONLY)
find_program(ORVANE_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT "${PROJECT_BINARY_DIR}/packaging/changelog.gz"
  COMMAND "${ORVANE_GZIP}" -9nc "${PROJECT_BINARY_DIR}/packaging/changelog" >
          "${PROJECT_BINARY_DIR}/packaging/changelog.gz"
  DEPENDS "${PROJECT_BINARY_DIR}/packaging/changelog")
add_custom_target(orvane_changelog ALL DEPENDS "${PROJECT_BINARY_DIR}/packaging/changelog.gz")
install(FILES "${PROJECT_BINARY_DIR}/packaging/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/orvane")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VERSION "${ORVANE_DEB_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Orvane developers")
set(CPACK_PACKAGE_CONTACT "${ORVANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "load speech into USB voice devices
Orvane checks a WAV file (PCM, 8000 samples per second, 16-bit mono), encodes
it into 4-bit IMA ADPCM and sends it to an attached USB HID voice device
(04b4:f234), with a progress bar. It can decode the ADPCM file back into a WAV
file so that you can hear what the device will play.

The package holds the window (orvane), the command line tool (orvane-cli), a
voice device emulator on the kernel's uhid driver (orvane-emulator) and a udev
rule that lets the user at the seat open voice devices without root.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/packaging/postinst"
                                       "${PROJECT_SOURCE_DIR}/packaging/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
