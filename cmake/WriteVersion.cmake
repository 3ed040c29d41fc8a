# Run at build time: the one version of the programs and the package, from `git describe`.
# Writes the version header, the version CPack reads when it packs, and the changelog entry,
# touching each only when it changed, so that a build without changes recompiles nothing.
# Debian versions start with a digit and allow no '-' without a revision: v1.2-3-gabc becomes
# 1.2+3+gabc; a bare commit (no tag yet) becomes FALLBACK~gitabc, below the release.
set(described "")
set(date "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" describe --tags --always --dirty
                  WORKING_DIRECTORY "${SOURCE_DIR}"
                  OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # The commit's date, so that the same commit gives the same package.
  execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%aD
                  WORKING_DIRECTORY "${SOURCE_DIR}"
                  OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT described)
  set(described "${FALLBACK}")
endif()
if(NOT date)
  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
if(described MATCHES "^v?[0-9]+\\.[0-9]")
  string(REGEX REPLACE "^v" "" version "${described}")
else()
  set(version "${FALLBACK}~git${described}")
endif()
string(REGEX REPLACE "[^A-Za-z0-9.+~]" "+" version "${version}")

function(write_if_changed path text)
  set(old "")
  if(EXISTS "${path}")
    file(READ "${path}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${path}" "${text}")
  endif()
endfunction()

write_if_changed("${OUTPUT_DIR}/OrvaneVersion.h"
  "#pragma once\n\n// Made by the build from `git describe`.\n#define ORVANE_VERSION \"${version}\"\n")
write_if_changed("${OUTPUT_DIR}/CPackVersion.cmake" "set(CPACK_PACKAGE_VERSION \"${version}\")\n")
set(ORVANE_DEB_VERSION "${version}")
set(ORVANE_GIT_DESCRIBE "${described}")
set(ORVANE_PACKAGE_MAINTAINER "${MAINTAINER}")
set(ORVANE_CHANGELOG_DATE "${date}")
configure_file("${CHANGELOG_IN}" "${OUTPUT_DIR}/changelog.tmp" @ONLY)
file(READ "${OUTPUT_DIR}/changelog.tmp" changelog)
write_if_changed("${OUTPUT_DIR}/changelog" "${changelog}")
