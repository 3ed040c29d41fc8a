#pragma once

// The Windows backend of the device layer: HID interfaces through SetupAPI and hid.dll, in plain
// C++ so that it builds with mingw-w64 and runs under Wine as on Windows.
//
// TWindowsBackend (WindowsBackend.h) puts it behind the device layer's IHidBackend: the info
// loses its report lengths, the connection keeps Write and Read with the same contract, and the
// watcher's callback is the layer's `changed`, called on the watcher's thread.
//
// Arrival and removal are seen by enumerating every 500 ms, which behaves the same on Windows
// and under Wine. The system's notification (WM_DEVICECHANGE to a message-only window) is not
// used: Wine 8.0 delivered it for a new HID interface in one of two runs of the VM test, so a
// backend relying on it could not be tested under Wine.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TWindowsHidDeviceInfo {
    std::string Path; // the interface's path, \\?\hid#vid_...#{...}
    uint16_t VendorID = 0;
    uint16_t ProductID = 0;
    std::string Manufacturer; // empty where the device reports none
    std::string Product;
    std::string SerialNumber;
    // Tells a new attachment from an old one behind a reused Path: a path missing from one
    // enumeration and present in a later one gets a new number.
    uint64_t Instance = 0;
    // Report lengths as hid.dll counts them, the report ID byte included.
    size_t OutputReportLength = 0;
    size_t InputReportLength = 0;
};

// An open interface. Write and Read may be called from different threads at once; each has an
// overlapped operation of its own.
class TWindowsHidConnection {
public:
    ~TWindowsHidConnection();
    TWindowsHidConnection(const TWindowsHidConnection&) = delete;
    TWindowsHidConnection& operator=(const TWindowsHidConnection&) = delete;

    // Opens for reading and writing; null with the reason in `error` when refused or gone.
    static std::unique_ptr<TWindowsHidConnection> Open(const std::string& path, std::string& error);

    // Writes one report (byte 0 is the report ID), padded with zeros to the output report's
    // length, and returns when the system has taken it; false when it was refused, the device is
    // gone, or it was not taken within the write timeout.
    bool Write(const uint8_t* report, size_t size);
    // Waits at most timeoutMs for one input report: its length, 0 on timeout, -1 when the
    // device is gone or failed. The bytes start with the report ID (0 for devices without IDs).
    int Read(uint8_t* buffer, size_t size, int timeoutMs);

    // True once an operation failed because the device has left.
    bool Gone() const { return FGone; }
    // Why the last Write or Read failed, in the system's words.
    std::string LastError() const;
    size_t OutputReportLength() const { return FOutputLength; }

    static constexpr int WriteTimeoutMs = 5000;

private:
    TWindowsHidConnection() = default;
    void Fail(unsigned long code, const char* what);

    void* FHandle = nullptr; // HANDLE
    void* FWriteEvent = nullptr;
    void* FReadEvent = nullptr;
    size_t FOutputLength = 0;
    size_t FInputLength = 0;
    std::vector<uint8_t> FWriteBuffer;
    std::vector<uint8_t> FReadBuffer;
    std::atomic<bool> FGone = false;
    mutable std::mutex FErrorMutex;
    std::string FError;
};

// True for the system's errors that mean the device has left (or was never there).
bool IsDeviceGoneError(unsigned long code);

class TWindowsHidBackend {
public:
    explicit TWindowsHidBackend(std::chrono::milliseconds period = std::chrono::milliseconds(500));
    ~TWindowsHidBackend();
    TWindowsHidBackend(const TWindowsHidBackend&) = delete;
    TWindowsHidBackend& operator=(const TWindowsHidBackend&) = delete;

    // Begins watching for hot-plug: `changed` is called on the watcher's thread whenever the set
    // of interface paths differs from the one before (and must not call Stop).
    void Start(std::function<void()> changed);
    void Stop();

    // Every HID interface attached now, in SetupAPI's order. An interface that cannot be asked
    // for its attributes (gone in between, or held by the system) is left out. `error`, when
    // given, receives the reason when the list itself could not be had.
    std::vector<TWindowsHidDeviceInfo> Enumerate(std::string* error = nullptr);
    std::unique_ptr<TWindowsHidConnection> Open(const TWindowsHidDeviceInfo& info,
                                                std::string& error) {
        return TWindowsHidConnection::Open(info.Path, error);
    }

    // How many enumerations the watcher has made.
    uint64_t Scans() const { return FScans; }

private:
    std::vector<std::string> InterfacePaths(std::string* error);
    // Numbers the paths of one enumeration; true when the set differs from the one before.
    bool Track(const std::vector<std::string>& paths);
    void Watch();

    std::chrono::milliseconds FPeriod;
    void* FStopEvent = nullptr; // HANDLE, set to end the watcher
    std::function<void()> FChanged;
    std::thread FWatcher;
    std::atomic<uint64_t> FScans = 0;
    std::mutex FMutex; // guards FInstances and FNextInstance
    // Instances of the paths seen in the latest enumeration.
    std::map<std::string, uint64_t> FInstances;
    uint64_t FNextInstance = 1;
};
