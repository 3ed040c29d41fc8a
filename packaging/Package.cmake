# The Debian package: `cmake --build <dir> --target package` (or `cpack`) in a build configured
# for /usr, as scripts/package does.

find_program(ORVANE_GZIP gzip REQUIRED)
# The changelog entry carries the build's version (cmake/OrvaneVersion.cmake).
add_custom_command(
  OUTPUT "${PROJECT_BINARY_DIR}/packaging/changelog.gz"
  COMMAND "${ORVANE_GZIP}" -9nc "${ORVANE_VERSION_DIR}/changelog" >
          "${PROJECT_BINARY_DIR}/packaging/changelog.gz"
  DEPENDS orvane_version_header "${ORVANE_VERSION_DIR}/changelog")
add_custom_target(orvane_changelog ALL DEPENDS "${PROJECT_BINARY_DIR}/packaging/changelog.gz")
install(FILES "${PROJECT_BINARY_DIR}/packaging/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/orvane")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
# The version is the build's, read when CPack runs; this one only fills the gap until then.
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PROJECT_CONFIG_FILE "${ORVANE_VERSION_DIR}/CPackVersion.cmake")
set(CPACK_PACKAGE_VENDOR "The Orvane developers")
set(CPACK_PACKAGE_CONTACT "${ORVANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded, not linked, so shlibdeps cannot see them: Qt's SVG plugin draws the window's icon, and
# espeak-ng speaks, libsndfile reads sound files, libsoxr resamples and libebur128 measures
# loudness (each loaded when first asked for); orvane-cli loads Highway's library so too.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6svg6, libespeak-ng1, libsndfile1, libsoxr0, libebur128-1, libhwy1")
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
