#include "hid/qt/QtHidDispatcher.h"

#include <QMetaObject>

void TQtHidDispatcher::Post(std::function<void()> task) {
    {
        std::lock_guard lock(FMutex);
        FTasks.push_back(std::move(task));
    }
    // By name, so that Qt makes and frees the queued call itself.
    QMetaObject::invokeMethod(this, "RunNext", Qt::QueuedConnection);
}

void TQtHidDispatcher::RunNext() {
    std::function<void()> task;
    {
        std::lock_guard lock(FMutex);
        if (FTasks.empty()) {
            return;
        }
        task = std::move(FTasks.front());
        FTasks.pop_front();
    }
    task();
}
