# The Windows zip, orvane-cli-VERSION-windows-x86_64.zip in the build folder: `cpack` (or the
# `package` target) in the windows build, as scripts/windows does. orvane-cli.exe is linked
# statically (cmake/Toolchain-mingw-w64-x86_64.cmake), so it needs no DLL beside it.
install(FILES "${CMAKE_CURRENT_LIST_DIR}/README.txt" DESTINATION .)
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION . RENAME LICENSE.txt)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME orvane-cli)
set(CPACK_PACKAGE_VENDOR "The Orvane developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# The build's version (cmake/OrvaneVersion.cmake) and the file name made of it, read when CPack
# runs.
configure_file("${CMAKE_CURRENT_LIST_DIR}/CPackOptions.cmake.in"
               "${PROJECT_BINARY_DIR}/packaging/windows/CPackOptions.cmake" @ONLY)
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/packaging/windows/CPackOptions.cmake")
# The files at the top of the zip's one folder, as users unpack it.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
