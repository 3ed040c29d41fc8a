#pragma once

#include "hid/HidController.h"
#include "hid/qt/QtHidDispatcher.h"

#include <QObject>

#include <memory>
#include <vector>

// The device layer for a Qt program: a THidController whose tasks run in the event loop of the
// thread it was made on, and whose arrivals and removals are signals there, emitted in the order
// the controller reports them. It also routes the layer's log lines to Qt's logging.
class TQtHidController : public QObject {
    Q_OBJECT
public:
    explicit TQtHidController(std::unique_ptr<IHidBackend> backend, QObject* parent = nullptr);
    ~TQtHidController() override;

    bool CheckOut(THidDevice* device) { return FController->CheckOut(device); }
    void CheckIn(THidDevice*& device) { FController->CheckIn(device); }
    std::vector<THidDevice*> Devices() const { return FController->Devices(); }
    IHidBackend& Backend() const { return FController->Backend(); }

signals:
    // After the device has joined the list.
    void DeviceArrived(THidDevice* device);
    // The device is closed; the object stays valid while handlers run. A handler may CheckIn it.
    void DeviceRemoved(THidDevice* device);

private:
    // Declared first: the controller posts to it until it is gone.
    TQtHidDispatcher FDispatcher;
    std::unique_ptr<THidController> FController;
};
