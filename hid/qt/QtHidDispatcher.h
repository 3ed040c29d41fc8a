#pragma once

#include "hid/HidDispatcher.h"

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

// Runs the layer's tasks on the thread this object was made on, through Qt's event loop: each
// Post queues a call of RunNext. Calls still queued when the dispatcher goes are dropped with it.
class TQtHidDispatcher final : public QObject, public IHidDispatcher {
    Q_OBJECT
public:
    TQtHidDispatcher() = default;

    void Post(std::function<void()> task) override;

private slots:
    // Runs the oldest task; one call per task, so that a nested event loop in a task runs the
    // tasks posted meanwhile.
    void RunNext();

private:
    // The tasks cross threads here, under a lock of ours, rather than inside Qt's queued call,
    // so that their hand-over is one that a thread sanitizer sees.
    std::mutex FMutex;
    std::deque<std::function<void()>> FTasks;
};
