#pragma once

#include <functional>
#include <string>

// What the device layer has to say beyond its results: a refused open, a monitor that could not
// start, a stream that could not be saved. A program routes the lines to its own log; without
// that, warnings go to standard error and debug lines only where ORVANE_HID_DEBUG is set.
enum class THidLogTopic {
    Hidraw,  // the hidraw backend: opens, enumeration, hot-plug events
    Virtual, // the virtual devices: saving what they receive
    Windows, // the Windows backend: opens, enumeration
};
enum class THidLogLevel { Debug, Warning };

using THidLogSink =
    std::function<void(THidLogTopic topic, THidLogLevel level, const std::string& text)>;

// Any thread; an empty sink brings the default back. The sink is called on the thread that logs,
// one line at a time.
void SetHidLogSink(THidLogSink sink);
void HidLog(THidLogTopic topic, THidLogLevel level, const std::string& text);
