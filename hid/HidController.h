#pragma once

#include "hid/HidBackend.h"
#include "hid/HidDevice.h"
#include "hid/HidDispatcher.h"

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

// Finds HID devices through a backend and reports their arrival and removal on the dispatcher's
// thread, where every member is to be called.
class THidController {
public:
    using TPlugEvent = std::function<void(THidDevice* device)>;

    // The first enumeration is posted: devices present now arrive once the dispatcher runs it.
    // The dispatcher must outlive the controller.
    THidController(std::unique_ptr<IHidBackend> backend, IHidDispatcher& dispatcher);
    THidController(const THidController&) = delete;
    THidController& operator=(const THidController&) = delete;
    // Stops watching, stops every reader and closes every device.
    ~THidController();

    // After the device has joined the list.
    void SetArrivalEvent(TPlugEvent handler);
    // The device is closed; the object stays valid while the handler runs, which may CheckIn it.
    void SetRemovalEvent(TPlugEvent handler);

    // Takes the device for exclusive use. False when it is not ours, already held, or refused.
    bool CheckOut(THidDevice* device);
    // Stops its reader, closes it, ends the hold, releases it when unplugged; sets device to null.
    void CheckIn(THidDevice*& device);

    // Attached devices in arrival order.
    std::vector<THidDevice*> Devices() const;
    IHidBackend& Backend() const;

private:
    // What the backend's thread and posted tasks share with the controller: they may outlast it.
    struct TShared {
        std::atomic<bool> RescanPosted = false;
    };

    void PostRescan();
    void Rescan();
    void Update();
    void Remove(THidDevice* device);
    bool IsAttached(const THidDevice* device) const;

    IHidDispatcher& FDispatcher;
    std::unique_ptr<IHidBackend> FBackend;
    // Alive as long as the controller; posted tasks hold it weakly.
    std::shared_ptr<TShared> FShared = std::make_shared<TShared>();
    TPlugEvent FArrival;
    TPlugEvent FRemoval;
    std::vector<std::unique_ptr<THidDevice>> FDevices;  // attached, in arrival order
    std::vector<std::unique_ptr<THidDevice>> FDetached; // unplugged, kept until checked in
    // Held devices by identity only, so that a pointer is never followed once it may be gone.
    std::unordered_set<const THidDevice*> FHeld;
    bool FUpdating = false;
    bool FRescanPending = false;
};
