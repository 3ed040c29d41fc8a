#include "hid/qt/QtHidDispatcher.h"

#include <QMetaObject>

void TQtHidDispatcher::Post(std::function<void()> task) {
    QMetaObject::invokeMethod(&FTarget, std::move(task), Qt::QueuedConnection);
}
