# The device layer: controller, device objects with their readers, and the virtual backend.
find_package(Qt6 REQUIRED COMPONENTS Core)
find_package(Threads REQUIRED)

add_library(orvane_hid STATIC
  HidBackend.h
  HidController.cpp HidController.h
  HidDevice.cpp HidDevice.h
  HidReader.cpp HidReader.h
  VirtualHidBackend.cpp VirtualHidBackend.h
  VirtualHidConnection.cpp VirtualHidConnection.h
  VirtualHidDevice.cpp VirtualHidDevice.h)
set_target_properties(orvane_hid PROPERTIES AUTOMOC ON)
target_include_directories(orvane_hid PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(orvane_hid PUBLIC Qt6::Core Threads::Threads orvane_stream)
add_library(Orvane::hid ALIAS orvane_hid)
