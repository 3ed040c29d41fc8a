#pragma once

#include "hid/HidEventLoop.h"

#include <chrono>
#include <functional>

// The loop the device layer's tests run on: the test's main thread owns it.
THidEventLoop& TestLoop();

// Runs the loop until done() holds; false when it still does not after `limit`, which is
// generous: it only bounds a test that has already failed. done() is also asked every few
// milliseconds, for conditions that other threads make true without a task.
bool RunEventsUntil(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(30));

// Runs every task posted so far.
void RunPendingEvents();
