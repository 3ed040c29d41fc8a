#pragma once

#include "hid/HidBackend.h"
#include "protocol/StreamAssembler.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A HID device that lives in the process. Owned by its TVirtualHidBackend (and by its open
// connections): readable until the backend is destroyed, also after it has been unplugged, unless
// the backend releases the devices that left (TVirtualHidBackend::SetKeepDeparted). A voice device
// rebuilds each stream written to it from the report payloads. Settings and queries may be used
// from any thread.
class TVirtualHidDevice : public std::enable_shared_from_this<TVirtualHidDevice> {
public:
    TVirtualHidDevice(const TVirtualHidDevice&) = delete;
    TVirtualHidDevice& operator=(const TVirtualHidDevice&) = delete;
    ~TVirtualHidDevice();

    const THidDeviceInfo& Info() const { return FInfo; }
    bool IsVoiceDevice() const;
    bool IsPluggedIn() const;

    void SetRefuseCheckOut(bool refuse);
    void SetRefuseOpen(bool refuse);
    void SetFailWrites(bool fail);
    // Every write takes this long, as on a real endpoint (1 ms per report at full speed).
    void SetWriteDelay(std::chrono::microseconds delay);
    // Called on the writing thread after each report has been taken, with the number of reports
    // taken before it.
    void SetWriteEvent(std::function<void(size_t reportIndex)> handler);

    // What a device that runs for long keeps: the latest reports, two streams at the cap's worth,
    // and the latest complete streams.
    static constexpr size_t MaxKeptReports = 2 * 8192;
    static constexpr size_t MaxKeptStreams = 8;
    // The latest reports written (at most MaxKeptReports), as written.
    std::vector<std::vector<uint8_t>> Reports() const;
    // Every report ever written.
    uint64_t ReportsWritten() const;
    // Queued for the readers: each Read takes one report, byte 0 being its report ID.
    void PushInputReport(std::vector<uint8_t> report);
    size_t PendingInputReports() const;
    // Connections opened through the backend and not yet closed.
    int OpenConnections() const;

    // Voice devices: the data bytes of the latest complete streams (at most MaxKeptStreams), in
    // order of arrival.
    std::vector<std::vector<uint8_t>> ReceivedStreams() const;
    // Voice devices: the stream in progress, if any; unplugging drops it.
    bool InStream() const;
    uint32_t ExpectedLength() const;
    std::vector<uint8_t> PartialStream() const;

private:
    friend class TVirtualHidBackend;
    friend class TVirtualHidConnection;

    // Called on the writing thread, outside the device's lock, with each complete stream.
    using TStreamEvent = std::function<void(const std::vector<uint8_t>& data)>;

    TVirtualHidDevice(THidDeviceInfo info, TStreamEvent onStream);
    void CopySettingsFrom(const TVirtualHidDevice& other);
    void Unplug();
    bool RefusesCheckOut() const;
    bool RefusesOpen() const;
    void ConnectionOpened();
    void ConnectionClosed();
    bool Write(const uint8_t* report, size_t size);
    int Read(uint8_t* buffer, size_t size, int timeoutMs);

    const THidDeviceInfo FInfo;
    const TStreamEvent FOnStream;

    mutable std::mutex FMutex;
    std::condition_variable FInputReady;
    bool FPluggedIn = true;
    bool FRefuseCheckOut = false;
    bool FRefuseOpen = false;
    bool FFailWrites = false;
    std::chrono::microseconds FWriteDelay{0};
    std::function<void(size_t)> FWriteEvent;
    int FOpenConnections = 0;
    std::deque<std::vector<uint8_t>> FReports;
    uint64_t FReportsWritten = 0;
    std::deque<std::vector<uint8_t>> FInput;
    TStreamAssembler FAssembler;
    std::deque<std::vector<uint8_t>> FReceived;
    std::vector<std::vector<uint8_t>> FCompleted; // completed by the write in progress
};
