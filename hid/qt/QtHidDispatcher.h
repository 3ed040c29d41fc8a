#pragma once

#include "hid/HidDispatcher.h"

#include <QObject>

// Runs the layer's tasks on the thread this object was made on, through Qt's event loop: each
// Post is a queued call. Calls still queued when the dispatcher goes are dropped with it.
class TQtHidDispatcher final : public IHidDispatcher {
public:
    TQtHidDispatcher() = default;
    TQtHidDispatcher(const TQtHidDispatcher&) = delete;
    TQtHidDispatcher& operator=(const TQtHidDispatcher&) = delete;

    void Post(std::function<void()> task) override;

private:
    // Qt removes the calls queued for an object when it is destroyed.
    QObject FTarget;
};
