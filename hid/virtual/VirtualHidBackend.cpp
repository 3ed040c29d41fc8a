/*
 * Keeps the virtual devices in a list of shared pointers under FMutex and serves them through the
 * backend interface. Plugging and both replug paths go through Attach, which names each device
 * from a counter, lets a callback set it up and then calls `changed` outside the lock. Unplug
 * marks devices gone and, unless they are kept, drops the list's hold on them. Streams that voice
 * devices complete reach the one sink under its own lock.
 */
#include "hid/virtual/VirtualHidBackend.h"

#include "hid/virtual/VirtualHidConnection.h"

#include <algorithm>

TVirtualHidBackend::TVirtualHidBackend() = default;

// FTimer is the last member, so it is the first to go.
TVirtualHidBackend::~TVirtualHidBackend() = default;

TVirtualHidDevice* TVirtualHidBackend::Plug(uint16_t vendorID, uint16_t productID,
                                            const std::string& product,
                                            const std::string& serialNumber) {
    return Attach(vendorID, productID, product, serialNumber, {});
}

// The device is set up before it joins the list: whoever the change wakes, on whatever thread,
// never sees it without its settings (a stream sent at once would otherwise miss its write event).
TVirtualHidDevice* TVirtualHidBackend::Attach(uint16_t vendorID, uint16_t productID,
                                              const std::string& product,
                                              const std::string& serialNumber,
                                              const TReplugEvent& prepare) {
    TVirtualHidDevice* plugged;
    {
        std::lock_guard lock(FMutex);
        THidDeviceInfo info;
        // Paths are never reused because FNextPath only grows: the first device is "virtual:1",
        // the next "virtual:2", and a replug gets a new path.
        info.Path = "virtual:" + std::to_string(FNextPath++);
        info.VendorID = vendorID;
        info.ProductID = productID;
        info.Product = product;
        info.SerialNumber = serialNumber;
        // Built with new because the constructor is private and make_shared could not reach it;
        // shared ownership lets connections keep the device after the list drops it.
        auto device = std::shared_ptr<TVirtualHidDevice>(new TVirtualHidDevice(
            info, [this](const std::vector<uint8_t>& data) { SaveStream(data); }));
        plugged = device.get();
        // prepare runs with FMutex held, so calling this backend's locking methods from it would
        // block on the non-recursive mutex.
        if (prepare) {
            prepare(plugged);
        }
        FDevices.push_back(std::move(device));
    }
    NotifyChanged();
    return plugged;
}

TVirtualHidDevice* TVirtualHidBackend::PlugVoiceDevice(const std::string& serialNumber) {
    return Plug(VoiceVendorID, VoiceProductID, "Virtual voice device", serialNumber);
}

void TVirtualHidBackend::Unplug(TVirtualHidDevice* device) {
    Unplug(std::vector<TVirtualHidDevice*>{device});
}

void TVirtualHidBackend::Unplug(const std::vector<TVirtualHidDevice*>& devices) {
    bool changed = false;
    {
        std::lock_guard lock(FMutex);
        for (TVirtualHidDevice* device : devices) {
            // A pointer that is not in the list, or a device already gone, is skipped. A duplicate
            // in the vector therefore unplugs once, and the pass notifies at most once.
            if (Owns(device) && device->IsPluggedIn()) {
                device->Unplug();
                changed = true;
            }
        }
        if (changed) {
            // Released once for the whole pass, after every device in it has been marked.
            ReleaseDeparted();
        }
    }
    if (changed) {
        NotifyChanged();
    }
}

void TVirtualHidBackend::UnplugFromWriter(TVirtualHidDevice* device,
                                          std::chrono::milliseconds replugAfter,
                                          TReplugEvent replugged) {
    // No Owns check here: the header gives this to the device's writer, whose connection holds the
    // device; a device already gone is not replugged again.
    if (!device->IsPluggedIn()) {
        return;
    }
    // Held for the replug; the writer's connection holds it meanwhile anyway.
    const std::shared_ptr<TVirtualHidDevice> held = device->shared_from_this();
    Unplug(device);
    // A negative delay, which is the default, means no replug; 0 replugs as soon as the timer
    // thread gets to it.
    if (replugAfter.count() >= 0) {
        After(replugAfter,
              [this, held, replugged = std::move(replugged)] { PlugAgain(*held, replugged); });
    }
}

TVirtualHidDevice* TVirtualHidBackend::Replug(TVirtualHidDevice* device) {
    std::shared_ptr<TVirtualHidDevice> held;
    {
        std::lock_guard lock(FMutex);
        if (!Owns(device)) {
            return nullptr;
        }
        // Held across the unplug, which may release it.
        held = device->shared_from_this();
    }
    // Unplugging a device that is already gone does nothing, yet a new device is still plugged
    // from its info.
    Unplug(device);
    return PlugAgain(*held, {});
}

void TVirtualHidBackend::After(std::chrono::milliseconds delay, std::function<void()> action) {
    FTimer.After(delay, std::move(action));
}

TVirtualHidDevice* TVirtualHidBackend::PlugAgain(const TVirtualHidDevice& device,
                                                 const TReplugEvent& replugged) {
    const THidDeviceInfo& info = device.Info();
    // The lambda captures `device` by reference; Attach calls it before returning, while the
    // caller still holds the old device.
    return Attach(info.VendorID, info.ProductID, info.Product, info.SerialNumber,
                  [&](TVirtualHidDevice* again) {
                      again->CopySettingsFrom(device);
                      if (replugged) {
                          replugged(again);
                      }
                  });
}

void TVirtualHidBackend::ReleaseDeparted() {
    if (!FKeepDeparted) {
        // Devices that are still open stay alive through their connections' shared pointers; only
        // the list's hold goes.
        std::erase_if(FDevices, [](const auto& device) { return !device->IsPluggedIn(); });
    }
}

void TVirtualHidBackend::SetKeepDeparted(bool keep) {
    std::lock_guard lock(FMutex);
    FKeepDeparted = keep;
}

void TVirtualHidBackend::SetStreamSink(TStreamSink sink) {
    std::lock_guard lock(FSinkMutex);
    FSink = std::move(sink);
}

// Plugging tells of itself; there is nothing to watch.
void TVirtualHidBackend::Start(std::function<void()> changed) {
    std::lock_guard lock(FChangedMutex);
    FChanged = std::move(changed);
}

std::vector<THidDeviceInfo> TVirtualHidBackend::Enumerate() {
    std::lock_guard lock(FMutex);
    std::vector<THidDeviceInfo> infos;
    for (const auto& device : FDevices) {
        if (device->IsPluggedIn()) {
            infos.push_back(device->Info());
        }
    }
    return infos;
}

std::unique_ptr<IHidConnection> TVirtualHidBackend::Open(const THidDeviceInfo& info) {
    std::lock_guard lock(FMutex);
    TVirtualHidDevice* device = FindAttachedLocked(info);
    // Checked under the same lock as the lookup, so no unplug through this backend can come in
    // between.
    if (device == nullptr || device->RefusesOpen()) {
        return nullptr;
    }
    return std::make_unique<TVirtualHidConnection>(device->shared_from_this());
}

bool TVirtualHidBackend::MayCheckOut(const THidDeviceInfo& info) {
    // Only the lookup is under FMutex; the refusal is read afterwards under the device's own lock.
    const TVirtualHidDevice* device = FindAttached(info);
    return device != nullptr && !device->RefusesCheckOut();
}

TVirtualHidDevice* TVirtualHidBackend::FindAttached(const THidDeviceInfo& info) const {
    std::lock_guard lock(FMutex);
    return FindAttachedLocked(info);
}

TVirtualHidDevice* TVirtualHidBackend::FindAttachedLocked(const THidDeviceInfo& info) const {
    for (const auto& device : FDevices) {
        // The path alone decides, since each path is given out once; a departed device that is
        // still kept is passed over.
        if (device->Info().Path == info.Path && device->IsPluggedIn()) {
            return device.get();
        }
    }
    return nullptr;
}

bool TVirtualHidBackend::Owns(const TVirtualHidDevice* device) const {
    return std::any_of(FDevices.begin(), FDevices.end(),
                       [device](const auto& owned) { return owned.get() == device; });
}

// Called outside FMutex, so that the callback may look at the devices at once.
void TVirtualHidBackend::NotifyChanged() {
    std::function<void()> changed;
    {
        std::lock_guard lock(FChangedMutex);
        // Copied, so a Start on another thread may replace the callback while this one runs.
        changed = FChanged;
    }
    if (changed) {
        changed();
    }
}

void TVirtualHidBackend::SaveStream(const std::vector<uint8_t>& data) {
    // One stream at a time, whichever device's writer hands it over.
    std::lock_guard lock(FSinkMutex);
    if (FSink) {
        FSink(data);
    }
}
