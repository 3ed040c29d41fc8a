#include "hid/virtual/VirtualHidBackend.h"

#include "hid/virtual/VirtualHidConnection.h"

#include <QMetaObject>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>

TVirtualHidBackend::TVirtualHidBackend(QObject* parent) : IHidBackend(parent) {}

TVirtualHidBackend::~TVirtualHidBackend() = default;

TVirtualHidDevice* TVirtualHidBackend::Plug(uint16_t vendorID, uint16_t productID,
                                            const QString& product, const QString& serialNumber) {
    THidDeviceInfo info;
    info.Path = QStringLiteral("virtual:%1").arg(FNextPath++);
    info.VendorID = vendorID;
    info.ProductID = productID;
    info.Product = product;
    info.SerialNumber = serialNumber;
    FDevices.push_back(std::shared_ptr<TVirtualHidDevice>(new TVirtualHidDevice(
        info, [this](const std::vector<uint8_t>& data) { SaveStream(data); })));
    NotifyChanged();
    return FDevices.back().get();
}

TVirtualHidDevice* TVirtualHidBackend::PlugVoiceDevice(const QString& serialNumber) {
    return Plug(VoiceVendorID, VoiceProductID, QStringLiteral("Virtual voice device"),
                serialNumber);
}

void TVirtualHidBackend::Unplug(TVirtualHidDevice* device) {
    Unplug(std::vector<TVirtualHidDevice*>{device});
}

void TVirtualHidBackend::UnplugFromWriter(TVirtualHidDevice* device,
                                          std::chrono::milliseconds replugAfter,
                                          TReplugEvent replugged) {
    if (!device->IsPluggedIn()) {
        return;
    }
    device->Unplug();
    {
        // Held until the backend's thread has taken it: the writer's connection may be the
        // last other owner.
        std::lock_guard lock(FWriterMutex);
        FWriterUnplugs.push_back({device->shared_from_this(), replugAfter, std::move(replugged)});
    }
    // Called by name, so that Qt makes and frees the queued call itself; the device list and
    // the posted-notice flag belong to the backend's thread.
    QMetaObject::invokeMethod(this, "TakeWriterUnplugs", Qt::QueuedConnection);
}

void TVirtualHidBackend::TakeWriterUnplugs() {
    std::vector<TWriterUnplug> unplugs;
    {
        std::lock_guard lock(FWriterMutex);
        unplugs.swap(FWriterUnplugs);
    }
    for (TWriterUnplug& unplug : unplugs) {
        if (unplug.ReplugAfter.count() >= 0) {
            QTimer::singleShot(unplug.ReplugAfter, this,
                               [this, device = unplug.Device, replugged = unplug.Replugged] {
                                   TVirtualHidDevice* again = PlugAgain(*device);
                                   if (replugged) {
                                       replugged(again);
                                   }
                               });
        }
    }
    if (!unplugs.empty()) {
        ReleaseDeparted();
        NotifyChanged();
    }
}

void TVirtualHidBackend::Unplug(const std::vector<TVirtualHidDevice*>& devices) {
    bool changed = false;
    for (TVirtualHidDevice* device : devices) {
        if (Owns(device) && device->IsPluggedIn()) {
            device->Unplug();
            changed = true;
        }
    }
    if (changed) {
        ReleaseDeparted();
        NotifyChanged();
    }
}

TVirtualHidDevice* TVirtualHidBackend::Replug(TVirtualHidDevice* device) {
    if (!Owns(device)) {
        return nullptr;
    }
    // Held across the unplug, which may release it.
    const std::shared_ptr<TVirtualHidDevice> held = device->shared_from_this();
    Unplug(device);
    return PlugAgain(*held);
}

TVirtualHidDevice* TVirtualHidBackend::PlugAgain(const TVirtualHidDevice& device) {
    const THidDeviceInfo& info = device.Info();
    TVirtualHidDevice* again = Plug(info.VendorID, info.ProductID, info.Product, info.SerialNumber);
    again->CopySettingsFrom(device);
    return again;
}

void TVirtualHidBackend::ReleaseDeparted() {
    if (!FKeepDeparted) {
        std::erase_if(FDevices, [](const auto& device) { return !device->IsPluggedIn(); });
    }
}

void TVirtualHidBackend::SetStreamSink(TStreamSink sink) {
    std::lock_guard lock(FSinkMutex);
    FSink = std::move(sink);
}

// Plugging posts its own notice; there is nothing to watch.
void TVirtualHidBackend::Start() {}

std::vector<THidDeviceInfo> TVirtualHidBackend::Enumerate() {
    std::vector<THidDeviceInfo> infos;
    for (const auto& device : FDevices) {
        if (device->IsPluggedIn()) {
            infos.push_back(device->Info());
        }
    }
    return infos;
}

std::unique_ptr<IHidConnection> TVirtualHidBackend::Open(const THidDeviceInfo& info) {
    TVirtualHidDevice* device = FindAttached(info);
    if (device == nullptr || device->RefusesOpen()) {
        return nullptr;
    }
    return std::make_unique<TVirtualHidConnection>(device->shared_from_this());
}

bool TVirtualHidBackend::MayCheckOut(const THidDeviceInfo& info) {
    const TVirtualHidDevice* device = FindAttached(info);
    return device != nullptr && !device->RefusesCheckOut();
}

TVirtualHidDevice* TVirtualHidBackend::FindAttached(const THidDeviceInfo& info) const {
    for (const auto& device : FDevices) {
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

// Changes made before the event loop runs again are reported together, as one hot-plug pass.
void TVirtualHidBackend::NotifyChanged() {
    if (FChangePosted) {
        return;
    }
    FChangePosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FChangePosted = false;
            emit DevicesChanged();
        },
        Qt::QueuedConnection);
}

void TVirtualHidBackend::SaveStream(const std::vector<uint8_t>& data) {
    // One stream at a time, whichever device's writer hands it over.
    std::lock_guard lock(FSinkMutex);
    if (FSink) {
        FSink(data);
    }
}
