#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What a backend knows of one attached HID interface. Texts are UTF-8.
struct THidDeviceInfo {
    std::string Path; // unique while attached, e.g. /dev/hidraw3 or virtual:2
    uint16_t VendorID = 0;
    uint16_t ProductID = 0;
    std::string Manufacturer; // empty where the device reports none
    std::string Product;
    std::string SerialNumber;
    // Tells a new attachment from an old one behind a reused Path (e.g. the node's inode).
    uint64_t Instance = 0;
};

// An open device. Write and Read may be called from different threads at once.
class IHidConnection {
public:
    virtual ~IHidConnection() = default;
    // Writes one report (byte 0 is the report ID) and returns when the system has taken it.
    virtual bool Write(const uint8_t* report, size_t size) = 0;
    // Waits at most timeoutMs for one input report: its length, 0 on timeout, -1 when the
    // device is gone or failed. The bytes start with the report ID (0 for devices without IDs).
    virtual int Read(uint8_t* buffer, size_t size, int timeoutMs) = 0;
};

// One way of reaching devices (hidraw, virtual, Windows).
class IHidBackend {
public:
    // Stops watching: no `changed` call starts after it returns.
    virtual ~IHidBackend() = default;

    // Begins watching for hot-plug; `changed` may be called on any thread whenever the set may
    // have changed.
    virtual void Start(std::function<void()> changed) = 0;
    // Every HID interface attached now, in the backend's enumeration order.
    virtual std::vector<THidDeviceInfo> Enumerate() = 0;
    // Opens for reading and writing; null when refused or gone.
    virtual std::unique_ptr<IHidConnection> Open(const THidDeviceInfo& info) = 0;
    // May the device be taken for exclusive use? The virtual backend can refuse on request.
    virtual bool MayCheckOut(const THidDeviceInfo&) { return true; }
};
