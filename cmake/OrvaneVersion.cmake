# Orvane::version: the header OrvaneVersion.h with ORVANE_VERSION, made anew at every build.
set(orvane_version_dir "${PROJECT_BINARY_DIR}/generated")
add_custom_target(orvane_version_header
  COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DOUTPUT=${orvane_version_dir}/OrvaneVersion.h -DFALLBACK=${PROJECT_VERSION}
          -P "${PROJECT_SOURCE_DIR}/cmake/WriteVersion.cmake"
  BYPRODUCTS "${orvane_version_dir}/OrvaneVersion.h"
  COMMENT "Version header from git describe"
  VERBATIM)
add_library(orvane_version INTERFACE)
add_library(Orvane::version ALIAS orvane_version)
target_include_directories(orvane_version INTERFACE "${orvane_version_dir}")
add_dependencies(orvane_version orvane_version_header)

# The package's version is known at configure time only.
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" describe --tags --always --dirty
                  WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                  OUTPUT_VARIABLE ORVANE_GIT_DESCRIBE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT ORVANE_GIT_DESCRIBE)
  set(ORVANE_GIT_DESCRIBE "${PROJECT_VERSION}")
endif()
