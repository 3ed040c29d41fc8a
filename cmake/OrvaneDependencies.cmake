# Every package from outside, found once here for the parts being built; the folders below only
# link the targets.
macro(orvane_any_enabled out)
  set(${out} OFF)
  foreach(part ${ARGN})
    if(part IN_LIST ORVANE_ENABLED_COMPONENTS)
      set(${out} ON)
    endif()
  endforeach()
endmacro()

orvane_any_enabled(orvane_uses_qt_core app cli)
# The Windows build has no Qt: its command line goes without preview's drawing and playing.
if(WIN32)
  orvane_any_enabled(orvane_uses_qt_core app)
endif()
# The device layer needs no Qt; its adapter for Qt programs (hid/qt) is built where Qt is, which
# the Windows build is not.
if("hid" IN_LIST ORVANE_ENABLED_COMPONENTS AND NOT WIN32)
  set(orvane_uses_qt_core ON)
endif()
orvane_any_enabled(orvane_uses_qt_gui preview app cli)
if(WIN32)
  orvane_any_enabled(orvane_uses_qt_gui app)
endif()
orvane_any_enabled(orvane_uses_pkg_config import)
if("hid" IN_LIST ORVANE_ENABLED_COMPONENTS AND NOT WIN32)
  set(orvane_uses_pkg_config ON)
endif()
# The tests write their sound fixtures with libsndfile and measure loudness with libebur128.
orvane_any_enabled(orvane_tests_need_sound import app cli)
if(NOT (ORVANE_BUILD_TESTS AND orvane_tests_need_sound) AND NOT ORVANE_BUILD_BENCH)
  set(orvane_tests_need_sound OFF)
endif()

if(orvane_uses_pkg_config OR orvane_tests_need_sound OR ORVANE_BUILD_BENCH)
  find_package(PkgConfig REQUIRED)
endif()
if(orvane_uses_qt_core)
  find_package(Qt6 REQUIRED COMPONENTS Core)
  find_package(Threads REQUIRED)
endif()
# The preview's painter and player; a browser build has the model only.
if(orvane_uses_qt_gui AND NOT EMSCRIPTEN)
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Multimedia)
  # The player's way to a sound server that started after Qt looked for one.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
endif()
if("app" IN_LIST ORVANE_ENABLED_COMPONENTS)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
endif()
# Debian has no libsndfile, libsoxr, libebur128 or Highway for mingw-w64: scripts/windows has
# scripts/deps build their static libraries from Debian's sources and names their prefix here.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(ORVANE_MINGW_DEPS "" CACHE PATH "Where scripts/deps installed the libraries for Windows")
  if(NOT EXISTS "${ORVANE_MINGW_DEPS}/lib/libhwy.a")
    message(FATAL_ERROR "No libraries for Windows in '${ORVANE_MINGW_DEPS}': run scripts/windows")
  endif()
  # The same targets as pkg-config makes natively, so that the folders link them alike. Static
  # libraries, in the order they need each other (not every one of them has a .pc file).
  function(orvane_mingw_library name)
    list(TRANSFORM ARGN REPLACE "(.+)" "${ORVANE_MINGW_DEPS}/lib/lib\\1.a")
    add_library(PkgConfig::${name} INTERFACE IMPORTED)
    set_target_properties(PkgConfig::${name} PROPERTIES
      INTERFACE_INCLUDE_DIRECTORIES "${ORVANE_MINGW_DEPS}/include"
      INTERFACE_LINK_LIBRARIES "${ARGN}")
  endfunction()
  # Headers alone, from the build machine's Debian packages (/usr/include/FOLDER), each on its own
  # in an include folder: the mingw-w64 compiler must not see the rest of /usr/include.
  function(orvane_host_headers target)
    set(root "${PROJECT_BINARY_DIR}/host-include")
    file(MAKE_DIRECTORY "${root}")
    foreach(folder IN LISTS ARGN)
      if(NOT EXISTS "/usr/include/${folder}")
        message(FATAL_ERROR "/usr/include/${folder} is missing: run scripts/setup")
      endif()
      if(NOT EXISTS "${root}/${folder}")
        file(CREATE_LINK "/usr/include/${folder}" "${root}/${folder}" SYMBOLIC)
      endif()
    endforeach()
    add_library(${target} INTERFACE IMPORTED)
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${root}")
  endfunction()
endif()
if("import" IN_LIST ORVANE_ENABLED_COMPONENTS)
  # Decoding runs on a thread of its own beside the resampler.
  find_package(Threads REQUIRED)
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    orvane_mingw_library(SOXR soxr)
    # The Windows build has no speech (import/EspeakLibrary.cpp): espeak-ng's header alone.
    orvane_host_headers(PkgConfig::ESPEAKNG espeak-ng)
  else()
    pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
    pkg_check_modules(ESPEAKNG REQUIRED IMPORTED_TARGET espeak-ng)
  endif()
endif()
if("import" IN_LIST ORVANE_ENABLED_COMPONENTS OR orvane_tests_need_sound OR ORVANE_BUILD_BENCH)
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    orvane_mingw_library(SNDFILE sndfile FLAC vorbisenc vorbisfile vorbis opus ogg mpg123
                         mp3lame)
    # mpg123 opens files by wide name through the shell's path functions.
    set_property(TARGET PkgConfig::SNDFILE APPEND PROPERTY INTERFACE_LINK_LIBRARIES shlwapi)
    orvane_mingw_library(EBUR128 ebur128)
  else()
    pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
    pkg_check_modules(EBUR128 REQUIRED IMPORTED_TARGET libebur128)
  endif()
endif()
if("cli" IN_LIST ORVANE_ENABLED_COMPONENTS)
  # The command line's arguments, its JSON lines, and SHA-256 from nettle (on Windows from the
  # system's CNG).
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    # Both are headers alone: Debian's, for the mingw-w64 build too.
    orvane_host_headers(CLI11::CLI11 CLI)
    orvane_host_headers(nlohmann_json::nlohmann_json nlohmann)
  else()
    find_package(CLI11 2.1 REQUIRED CONFIG)
    find_package(nlohmann_json 3.10 REQUIRED CONFIG)
  endif()
  if(NOT WIN32)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)
  endif()
endif()
if("hid" IN_LIST ORVANE_ENABLED_COMPONENTS)
  # Readers, transfer workers and hot-plug watchers run threads of their own.
  find_package(Threads REQUIRED)
endif()
if("hid" IN_LIST ORVANE_ENABLED_COMPONENTS AND NOT WIN32)
  pkg_check_modules(HIDAPI_HIDRAW REQUIRED IMPORTED_TARGET hidapi-hidraw)
  pkg_check_modules(LIBUDEV REQUIRED IMPORTED_TARGET libudev)
endif()
if(ORVANE_BUILD_TESTS AND (EMSCRIPTEN OR CMAKE_CROSSCOMPILING))
  # No GoogleTest library for the browser's target or Windows: built here, with the target's
  # compiler, from the sources Debian ships.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${PROJECT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  include(GoogleTest)
elseif(ORVANE_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  if(orvane_uses_qt_core)
    find_package(Qt6 REQUIRED COMPONENTS Test)
  endif()
endif()
if(ORVANE_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
# Highway, for the search encoder's SIMD. Natively its library chooses the target at run time;
# the browser's build needs its headers alone (Debian's, on their own in an include folder, as
# em++ must not see the rest of /usr/include), as its one target is known when compiled.
orvane_any_enabled(orvane_uses_hwy audio)
if(orvane_uses_hwy AND EMSCRIPTEN)
  set(ORVANE_HWY_HEADERS "/usr/include/hwy" CACHE PATH "Highway's headers for the browser's build")
  if(NOT EXISTS "${ORVANE_HWY_HEADERS}/highway.h")
    message(FATAL_ERROR "Highway's headers are not in ${ORVANE_HWY_HEADERS}: run scripts/setup")
  endif()
  set(orvane_hwy_include "${PROJECT_BINARY_DIR}/hwy-include")
  file(MAKE_DIRECTORY "${orvane_hwy_include}")
  file(CREATE_LINK "${ORVANE_HWY_HEADERS}" "${orvane_hwy_include}/hwy" SYMBOLIC)
  add_library(hwy::hwy INTERFACE IMPORTED)
  set_target_properties(hwy::hwy PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${orvane_hwy_include}")
elseif(orvane_uses_hwy AND WIN32 AND CMAKE_CROSSCOMPILING)
  add_library(hwy::hwy STATIC IMPORTED)
  set_target_properties(hwy::hwy PROPERTIES
    IMPORTED_LOCATION "${ORVANE_MINGW_DEPS}/lib/libhwy.a"
    INTERFACE_INCLUDE_DIRECTORIES "${ORVANE_MINGW_DEPS}/include"
    INTERFACE_COMPILE_DEFINITIONS HWY_STATIC_DEFINE)
elseif(orvane_uses_hwy)
  find_package(hwy 1.0.3 REQUIRED CONFIG)
endif()
