# One version for the programs and the package, worked out from `git describe` at every build
# (cmake/WriteVersion.cmake): Orvane::version gives the programs OrvaneVersion.h, and CPack reads
# the same version when it packs.
set(ORVANE_PACKAGE_MAINTAINER "Orvane developers <developers@orvane.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(ORVANE_VERSION_DIR "${PROJECT_BINARY_DIR}/generated")
add_custom_target(orvane_version_header
  COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT_DIR=${ORVANE_VERSION_DIR}
          -DFALLBACK=${PROJECT_VERSION} -DMAINTAINER=${ORVANE_PACKAGE_MAINTAINER}
          -DCHANGELOG_IN=${PROJECT_SOURCE_DIR}/packaging/changelog.in
          -P "${PROJECT_SOURCE_DIR}/cmake/WriteVersion.cmake"
  BYPRODUCTS "${ORVANE_VERSION_DIR}/OrvaneVersion.h" "${ORVANE_VERSION_DIR}/CPackVersion.cmake"
             "${ORVANE_VERSION_DIR}/changelog"
  COMMENT "Version from git describe"
  VERBATIM)
add_library(orvane_version INTERFACE)
add_library(Orvane::version ALIAS orvane_version)
target_include_directories(orvane_version INTERFACE "${ORVANE_VERSION_DIR}")
add_dependencies(orvane_version orvane_version_header)
