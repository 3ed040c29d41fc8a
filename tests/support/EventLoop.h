#pragma once

#include <chrono>
#include <functional>

// Runs the event loop until done() holds; false when it still does not after `limit`, which is
// generous: it only bounds a test that has already failed.
bool RunEventsUntil(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(30));

// Delivers every event posted so far.
void RunPendingEvents();
