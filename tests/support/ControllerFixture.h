#pragma once

#include "hid/HidController.h"
#include "hid/virtual/VirtualHidBackend.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <memory>

// A controller over a virtual backend that outlives it, with a log of arrivals ("+path") and
// removals ("-path") in the order they were reported.
class TControllerFixture : public ::testing::Test {
protected:
    void TearDown() override { Controller.reset(); }

    // Creates the controller; devices plugged before arrive once the event loop runs.
    void StartController();
    // Starts the controller and waits until `count` devices have arrived.
    void StartAndWaitForArrivals(size_t count);
    // The controller's attached device behind a virtual device, or null.
    THidDevice* DeviceOf(const TVirtualHidDevice* device) const;
    // Waits until the log holds `count` entries.
    bool WaitForEvents(qsizetype count);

    TVirtualHidBackend Virtual;
    std::unique_ptr<THidController> Controller;
    QStringList Events;
};
