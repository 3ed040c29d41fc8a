#pragma once

#include "hid/HidBackend.h"
#include "hid/virtual/VirtualHidDevice.h"
#include "hid/virtual/VirtualTimerThread.h"
#include "protocol/VoiceDevice.h"

#include <chrono>
#include <concepts>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Devices that live in the process, for tests and for trying the tool without hardware. Plugging
// and unplugging may happen on any thread; each calls `changed` on that thread, and what is
// timed (After, a replug) runs on the backend's own timer thread. Device objects stay readable
// until the backend is destroyed, unless it is told to release the devices that left.
class TVirtualHidBackend : public IHidBackend {
public:
    TVirtualHidBackend();
    // Stops the timer thread first: no timed plug and no `changed` from it after this.
    ~TVirtualHidBackend() override;

    // Attaches a new device under a path of its own ("virtual:N"); texts are UTF-8, an empty
    // serial: none.
    TVirtualHidDevice* Plug(uint16_t vendorID, uint16_t productID, const std::string& product = {},
                            const std::string& serialNumber = {});
    TVirtualHidDevice* PlugVoiceDevice(const std::string& serialNumber = {});
    // The same for texts that give their UTF-8 by toStdString(), such as the window's.
    template <typename TText>
    requires requires(const TText& text) {
        { text.toStdString() } -> std::convertible_to<std::string>;
    }
    TVirtualHidDevice* Plug(uint16_t vendorID, uint16_t productID, const TText& product,
                            const TText& serialNumber = {}) {
        return Plug(vendorID, productID, std::string(product.toStdString()),
                    std::string(serialNumber.toStdString()));
    }
    template <typename TText>
    requires requires(const TText& text) {
        { text.toStdString() } -> std::convertible_to<std::string>;
    }
    TVirtualHidDevice* PlugVoiceDevice(const TText& serialNumber) {
        return PlugVoiceDevice(std::string(serialNumber.toStdString()));
    }

    void Unplug(TVirtualHidDevice* device);
    // All of them leave in one pass.
    void Unplug(const std::vector<TVirtualHidDevice*>& devices);
    // For a write event, on the writing thread: the device leaves at once, and with
    // `replugAfter` from 0 up it comes back (as Replug does) that much later. `replugged`, when
    // given, sets up the device that comes back, on the timer thread, before it is seen.
    using TReplugEvent = std::function<void(TVirtualHidDevice* again)>;
    void UnplugFromWriter(TVirtualHidDevice* device,
                          std::chrono::milliseconds replugAfter = std::chrono::milliseconds(-1),
                          TReplugEvent replugged = {});
    // The device comes back as a new object under a new path, with the same IDs, serial number
    // and settings (refusals, failing writes, write delay). Null when the device is not this
    // backend's.
    TVirtualHidDevice* Replug(TVirtualHidDevice* device);
    // Runs `action` on the timer thread once `delay` has passed, unless the backend goes first.
    void After(std::chrono::milliseconds delay, std::function<void()> action);

    // The attached device a path names, or null.
    TVirtualHidDevice* Attached(const THidDeviceInfo& info) const { return FindAttached(info); }
    // Takes every complete stream a voice device receives from now on, one at a time, on the
    // writing thread; an empty sink takes none.
    using TStreamSink = std::function<void(const std::vector<uint8_t>& data)>;
    void SetStreamSink(TStreamSink sink);
    // False: a device that left is no longer kept for its queries; it is freed once its last
    // connection has closed, so that a backend that serves devices for long does not grow with
    // them. Its pointer is not to be used after the unplug.
    void SetKeepDeparted(bool keep);

    // Calling Start again replaces the callback.
    void Start(std::function<void()> changed) override;
    std::vector<THidDeviceInfo> Enumerate() override;
    std::unique_ptr<IHidConnection> Open(const THidDeviceInfo& info) override;
    bool MayCheckOut(const THidDeviceInfo& info) override;

private:
    TVirtualHidDevice* FindAttached(const THidDeviceInfo& info) const;
    // The two below with FMutex held.
    TVirtualHidDevice* FindAttachedLocked(const THidDeviceInfo& info) const;
    bool Owns(const TVirtualHidDevice* device) const;
    // Attaches a device that `prepare` (FMutex held) has set up before anyone can see it.
    TVirtualHidDevice* Attach(uint16_t vendorID, uint16_t productID, const std::string& product,
                              const std::string& serialNumber, const TReplugEvent& prepare);
    TVirtualHidDevice* PlugAgain(const TVirtualHidDevice& device, const TReplugEvent& replugged);
    // Drops the backend's hold on the devices that left, unless they are kept; FMutex held.
    void ReleaseDeparted();
    void NotifyChanged();
    // Called on the writing thread.
    void SaveStream(const std::vector<uint8_t>& data);

    mutable std::mutex FMutex;
    // Every device plugged, or with FKeepDeparted false those attached.
    std::vector<std::shared_ptr<TVirtualHidDevice>> FDevices;
    bool FKeepDeparted = true;
    unsigned FNextPath = 1;

    std::mutex FChangedMutex;
    std::function<void()> FChanged;

    std::mutex FSinkMutex;
    TStreamSink FSink;

    // Last, so that it stops before the rest goes.
    TVirtualTimerThread FTimer;
};
