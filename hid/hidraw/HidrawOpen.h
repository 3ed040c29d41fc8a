#pragma once

#include "hid/hidraw/HidrawConnection.h"

#include <chrono>
#include <memory>
#include <string>

using THidrawClock = std::chrono::steady_clock;

// What opening a hidraw node gave: the connection, or why there is none.
struct THidrawOpenResult {
    std::unique_ptr<THidrawConnection> Connection;
    std::string Error;
};

// Only a refused access is worth waiting out, and only until retryUntil: right after a hot-plug
// event the device manager may not have granted it yet. Any other error is final.
bool ShouldRetryOpen(int error, THidrawClock::time_point now, THidrawClock::time_point retryUntil);

// Opens a hidraw node for reading and writing, trying a refused open again every few
// milliseconds while ShouldRetryOpen allows, and learns from the node's report descriptor
// whether the device numbers its reports. Anything that is no hidraw node is refused.
THidrawOpenResult OpenHidraw(const std::string& path, THidrawClock::time_point retryUntil);
