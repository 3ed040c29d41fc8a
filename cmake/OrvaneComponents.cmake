# The parts of the tree and what each needs. A part that is asked for brings in what it needs,
# so that any subset configures and builds.
set(ORVANE_ALL_COMPONENTS protocol audio import preview hid app cli emulator) # each after its needs
set(orvane_needs_protocol "")
set(orvane_needs_audio protocol) # the load preparation measures against the stream's cap
set(orvane_needs_import audio)
set(orvane_needs_preview audio)
set(orvane_needs_hid protocol audio) # virtual devices save streams as the emulator does
set(orvane_needs_app audio import preview hid)
set(orvane_needs_cli audio import preview hid)
set(orvane_needs_emulator protocol audio)

function(orvane_resolve_components requested out)
  set(wanted ${requested})
  foreach(component IN LISTS requested)
    if(NOT component IN_LIST ORVANE_ALL_COMPONENTS)
      message(FATAL_ERROR "ORVANE_COMPONENTS: unknown part '${component}'; "
                          "the parts are ${ORVANE_ALL_COMPONENTS}")
    endif()
  endforeach()
  # Needs point only at earlier parts, so one pass from the top down closes the set.
  list(REVERSE ORVANE_ALL_COMPONENTS)
  foreach(component IN LISTS ORVANE_ALL_COMPONENTS)
    if(component IN_LIST wanted)
      list(APPEND wanted ${orvane_needs_${component}})
    endif()
  endforeach()
  list(REVERSE ORVANE_ALL_COMPONENTS)
  set(enabled "")
  foreach(component IN LISTS ORVANE_ALL_COMPONENTS)
    if(component IN_LIST wanted)
      list(APPEND enabled ${component})
    endif()
  endforeach()
  set(${out} ${enabled} PARENT_SCOPE)
endfunction()

# Lets `target` and whoever links it include "<folder>/X.h" from that folder alone: the include
# path is a folder in the build tree holding one link to the source folder, so a part sees only
# the headers of the parts it links.
function(orvane_export_headers target folder)
  set(root "${PROJECT_BINARY_DIR}/include/${folder}")
  get_filename_component(parent "${root}/${folder}" DIRECTORY)
  if(NOT EXISTS "${root}/${folder}")
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${root}")
  elseif(type STREQUAL "EXECUTABLE" OR type STREQUAL "MODULE_LIBRARY")
    target_include_directories(${target} PRIVATE "${root}")
  else()
    target_include_directories(${target} PUBLIC "${root}")
  endif()
endfunction()
