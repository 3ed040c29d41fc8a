#pragma once

#include "hid/HidBackend.h"
#include "hid/virtual/VirtualHidDevice.h"
#include "protocol/VoiceDevice.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// Devices that live in the process, for tests and for trying the tool without hardware. Plugging
// and unplugging happen on the main thread; DevicesChanged follows once the event loop runs, as
// with real hot-plug. Device objects stay readable until the backend is destroyed, unless it is
// told to release the devices that left.
class TVirtualHidBackend : public IHidBackend {
    Q_OBJECT
public:
    explicit TVirtualHidBackend(QObject* parent = nullptr);
    ~TVirtualHidBackend() override;

    // Attaches a new device under a path of its own ("virtual:N"); an empty serial: none.
    TVirtualHidDevice* Plug(uint16_t vendorID, uint16_t productID, const QString& product = {},
                            const QString& serialNumber = {});
    TVirtualHidDevice* PlugVoiceDevice(const QString& serialNumber = {});
    void Unplug(TVirtualHidDevice* device);
    // For a write event, on the writing thread: the device leaves at once; the notice follows
    // on the backend's thread, and with `replugAfter` from 0 up the device comes back (as
    // Replug does) that much later.
    // `replugged`, when given, is called with the device that came back, on the backend's thread.
    using TReplugEvent = std::function<void(TVirtualHidDevice* again)>;
    void UnplugFromWriter(TVirtualHidDevice* device,
                          std::chrono::milliseconds replugAfter = std::chrono::milliseconds(-1),
                          TReplugEvent replugged = {});
    // All of them leave in one pass.
    void Unplug(const std::vector<TVirtualHidDevice*>& devices);
    // The device comes back as a new object under a new path, with the same IDs, serial number
    // and settings (refusals, failing writes, write delay). Null when the device is not this
    // backend's.
    TVirtualHidDevice* Replug(TVirtualHidDevice* device);
    // Takes every complete stream a voice device receives from now on, one at a time, on the
    // writing thread; an empty sink takes none.
    // The attached device a path names, or null.
    TVirtualHidDevice* Attached(const THidDeviceInfo& info) const { return FindAttached(info); }
    using TStreamSink = std::function<void(const std::vector<uint8_t>& data)>;
    void SetStreamSink(TStreamSink sink);
    // False: a device that left is no longer kept for its queries; it is freed once its last
    // connection has closed, so that a backend that serves devices for long does not grow with
    // them. Its pointer is not to be used after the unplug.
    void SetKeepDeparted(bool keep) { FKeepDeparted = keep; }

    void Start() override;
    std::vector<THidDeviceInfo> Enumerate() override;
    std::unique_ptr<IHidConnection> Open(const THidDeviceInfo& info) override;
    bool MayCheckOut(const THidDeviceInfo& info) override;

private slots:
    void TakeWriterUnplugs();

private:
    TVirtualHidDevice* FindAttached(const THidDeviceInfo& info) const;
    bool Owns(const TVirtualHidDevice* device) const;
    TVirtualHidDevice* PlugAgain(const TVirtualHidDevice& device);
    // Drops the backend's hold on the devices that left, unless they are kept.
    void ReleaseDeparted();
    void NotifyChanged();
    // Called on the writing thread.
    void SaveStream(const std::vector<uint8_t>& data);

    // Every device plugged, or with FKeepDeparted false those attached (and those that left but
    // whose removal is not handled yet).
    std::vector<std::shared_ptr<TVirtualHidDevice>> FDevices;
    bool FKeepDeparted = true;
    unsigned FNextPath = 1;
    bool FChangePosted = false;

    // Unplugged by a writing thread, for the backend's thread.
    struct TWriterUnplug {
        std::shared_ptr<TVirtualHidDevice> Device;
        std::chrono::milliseconds ReplugAfter;
        TReplugEvent Replugged;
    };
    std::mutex FWriterMutex;
    std::vector<TWriterUnplug> FWriterUnplugs;

    std::mutex FSinkMutex;
    TStreamSink FSink;
};
