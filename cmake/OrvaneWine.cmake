# The Windows build's tests run under Wine on the build machine, in a prefix of the build tree's
# own that is made once before the first test runs (a prefix made on the fly takes ten seconds
# and races when tests run in parallel). No display is needed: DISPLAY is unset for Wine.
find_program(ORVANE_WINE wine REQUIRED)
find_program(ORVANE_WINEBOOT wineboot REQUIRED)
find_program(ORVANE_WINESERVER NAMES wineserver
             PATHS /usr/lib/wine /usr/lib/x86_64-linux-gnu/wine REQUIRED)
set(ORVANE_WINE_PREFIX "${PROJECT_BINARY_DIR}/wine")
# Mono and Gecko are not offered for download (no test needs .NET or a browser engine), and no
# menu entries or file types are written into the home folder.
set(orvane_wine_env "${CMAKE_COMMAND}" -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                    "WINEPREFIX=${ORVANE_WINE_PREFIX}" WINEDEBUG=-all
                    "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=")
set(CMAKE_CROSSCOMPILING_EMULATOR ${orvane_wine_env} sh
                                  "${PROJECT_SOURCE_DIR}/cmake/run-under-wine.sh")

add_custom_command(
  OUTPUT "${ORVANE_WINE_PREFIX}/system.reg"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${ORVANE_WINE_PREFIX}"
  COMMAND ${orvane_wine_env} "${ORVANE_WINEBOOT}" -i
  # The registry is on disk once the server that holds it has gone.
  COMMAND ${orvane_wine_env} "${ORVANE_WINESERVER}" -w
  COMMENT "Making the Wine prefix for the tests"
  VERBATIM)
# Wine 8.0 reaches hidraw devices only with its SDL bus off; the VM test (vm_wine) boots from this
# prefix, and the host's own tests use no HID device.
add_custom_command(
  OUTPUT "${ORVANE_WINE_PREFIX}/.orvane-hidraw"
  COMMAND ${orvane_wine_env} "${ORVANE_WINE}" reg add
          "HKLM\\System\\CurrentControlSet\\Services\\winebus" /v "Enable SDL" /t REG_DWORD
          /d 0 /f
  COMMAND ${orvane_wine_env} "${ORVANE_WINESERVER}" -w
  COMMAND "${CMAKE_COMMAND}" -E touch "${ORVANE_WINE_PREFIX}/.orvane-hidraw"
  DEPENDS "${ORVANE_WINE_PREFIX}/system.reg"
  COMMENT "Turning off the Wine prefix's SDL bus, so that Wine reaches hidraw devices"
  VERBATIM)
add_custom_target(orvane_wine_prefix DEPENDS "${ORVANE_WINE_PREFIX}/system.reg"
                                             "${ORVANE_WINE_PREFIX}/.orvane-hidraw")

# Every test program of `folder` waits for the prefix, whose discovery runs it under Wine, and
# every test there has the label "wine".
function(orvane_tests_need_wine folder)
  set_property(DIRECTORY "${folder}" APPEND PROPERTY LABELS wine)
  get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      add_dependencies(${target} orvane_wine_prefix)
    endif()
  endforeach()
endfunction()
