#pragma once

#include "BorrowedBackend.h"

#include "hid/HidController.h"
#include "hid/virtual/VirtualHidBackend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A controller on the test loop over a virtual backend that outlives it, with a log of arrivals
// ("+path") and removals ("-path") in the order they were reported. Handlers added to
// OnArrival and OnRemoval run after the log's entry, in the order added.
class TControllerFixture : public ::testing::Test {
protected:
    void TearDown() override { Controller.reset(); }

    // Creates the controller; devices plugged before arrive once the loop runs.
    void StartController();
    // Starts the controller and waits until `count` devices have arrived.
    void StartAndWaitForArrivals(size_t count);
    // The controller's attached device behind a virtual device, or null.
    THidDevice* DeviceOf(const TVirtualHidDevice* device) const;
    // Waits until the log holds `count` entries.
    bool WaitForEvents(size_t count);

    TVirtualHidBackend Virtual;
    TBorrowedBackend* Borrowed = nullptr; // the controller's
    std::unique_ptr<THidController> Controller;
    std::vector<std::string> Events;
    std::vector<THidController::TPlugEvent> OnArrival;
    std::vector<THidController::TPlugEvent> OnRemoval;
};
