#include "hid/qt/QtHidController.h"

#include "hid/qt/QtHidLog.h"

TQtHidController::TQtHidController(std::unique_ptr<IHidBackend> backend, QObject* parent)
    : QObject(parent) {
    RouteHidLogToQt();
    FController = std::make_unique<THidController>(std::move(backend), FDispatcher);
    FController->SetArrivalEvent([this](THidDevice* device) { emit DeviceArrived(device); });
    FController->SetRemovalEvent([this](THidDevice* device) { emit DeviceRemoved(device); });
}

// The controller goes first, while the dispatcher it posts to is still there.
TQtHidController::~TQtHidController() {
    FController.reset();
}
