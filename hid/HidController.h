#pragma once

#include "hid/HidBackend.h"
#include "hid/HidDevice.h"

#include <QObject>

#include <memory>
#include <unordered_set>
#include <vector>

// Finds HID devices through a backend and reports their arrival and removal on the main thread.
class THidController : public QObject {
    Q_OBJECT
public:
    // The first enumeration is queued: devices present now arrive once the event loop runs.
    explicit THidController(std::unique_ptr<IHidBackend> backend, QObject* parent = nullptr);
    // Stops every reader and closes every device.
    ~THidController() override;

    // Takes the device for exclusive use. False when it is not ours, already held, or refused.
    bool CheckOut(THidDevice* device);
    // Stops its reader, closes it, ends the hold, releases it when unplugged; sets device to null.
    void CheckIn(THidDevice*& device);

    // Attached devices in arrival order.
    std::vector<THidDevice*> Devices() const;
    IHidBackend& Backend() const;

signals:
    // After the device has joined the list.
    void DeviceArrived(THidDevice* device);
    // The device is closed; the object stays valid while handlers run. A handler may CheckIn it.
    void DeviceRemoved(THidDevice* device);

private:
    void Rescan();
    void Update();
    void Remove(THidDevice* device);
    bool IsAttached(const THidDevice* device) const;

    std::unique_ptr<IHidBackend> FBackend;
    std::vector<std::unique_ptr<THidDevice>> FDevices;  // attached, in arrival order
    std::vector<std::unique_ptr<THidDevice>> FDetached; // unplugged, kept until checked in
    // Held devices by identity only, so that a pointer is never followed once it may be gone.
    std::unordered_set<const THidDevice*> FHeld;
    bool FUpdating = false;
    bool FRescanPending = false;
};
