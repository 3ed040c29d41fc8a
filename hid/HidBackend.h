#pragma once

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// What a backend knows of one attached HID interface.
struct THidDeviceInfo {
    QString Path; // unique while attached, e.g. /dev/hidraw3 or virtual:2
    uint16_t VendorID = 0;
    uint16_t ProductID = 0;
    QString Manufacturer; // empty where the device reports none
    QString Product;
    QString SerialNumber;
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

// One way of reaching devices (hidraw, virtual). Lives on the main thread.
class IHidBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IHidBackend() override = default;

    // Begins watching for hot-plug; DevicesChanged follows whenever the set may have changed.
    virtual void Start() = 0;
    // Every HID interface attached now, in the backend's enumeration order.
    virtual std::vector<THidDeviceInfo> Enumerate() = 0;
    // Opens for reading and writing; null when refused or gone.
    virtual std::unique_ptr<IHidConnection> Open(const THidDeviceInfo& info) = 0;
    // May the device be taken for exclusive use? The virtual backend can refuse on request.
    virtual bool MayCheckOut(const THidDeviceInfo&) { return true; }

signals:
    void DevicesChanged();
};
