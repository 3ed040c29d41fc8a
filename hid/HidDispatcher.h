#pragma once

#include <functional>

// Runs tasks on the thread that owns the layer's objects, in the order they were posted.
class IHidDispatcher {
public:
    virtual ~IHidDispatcher() = default;
    // May be called on any thread.
    virtual void Post(std::function<void()> task) = 0;
};
