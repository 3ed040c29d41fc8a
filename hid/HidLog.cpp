/*
 * Sends log lines to one sink for the whole process, under a mutex. Without a sink, warnings go to
 * standard error, and debug lines go there only when the environment variable holds any non-empty
 * value; it is read once, on first use.
 */
#include "hid/HidLog.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex SinkMutex;

THidLogSink& Sink() {
    static THidLogSink sink;
    return sink;
}

bool DebugWanted() {
    static const bool wanted = [] {
        const char* value = std::getenv("ORVANE_HID_DEBUG");
        return value != nullptr && value[0] != '\0';
    }();
    return wanted;
}

} // namespace

void SetHidLogSink(THidLogSink sink) {
    std::lock_guard lock(SinkMutex);
    Sink() = std::move(sink);
}

void HidLog(THidLogTopic topic, THidLogLevel level, const std::string& text) {
    std::lock_guard lock(SinkMutex);
    if (Sink()) {
        Sink()(topic, level, text);
    } else if (level == THidLogLevel::Warning || DebugWanted()) {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}
