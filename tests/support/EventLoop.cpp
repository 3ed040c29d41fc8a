#include "EventLoop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    // Wakes the wait now and then, for conditions that other threads make true without an event.
    QTimer tick;
    tick.start(2);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void RunPendingEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}
