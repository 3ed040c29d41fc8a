# The device layer's tests: controller, devices, readers and the virtual backend.
find_package(Qt6 REQUIRED COMPONENTS Core)

add_executable(orvane_hid_tests
  BorrowedBackend.h
  ControllerFixture.cpp ControllerFixture.h
  EventLoop.cpp EventLoop.h
  DeviceLayerTestMain.cpp
  HidControllerTest.cpp
  HidDeviceTest.cpp
  HidReaderTest.cpp
  VirtualHidBackendTest.cpp)
set_target_properties(orvane_hid_tests PROPERTIES AUTOMOC ON)
target_link_libraries(orvane_hid_tests PRIVATE Orvane::hid Qt6::Core GTest::gtest)
gtest_discover_tests(orvane_hid_tests DISCOVERY_TIMEOUT 60)
