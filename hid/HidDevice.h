#pragma once

#include "hid/HidBackend.h"

#include <cstdint>
#include <functional>

class THidDevice;

// Receives each input report on the main thread: the report ID (first byte read), the bytes
// after it and their count.
using THidDataEvent = std::function<void(THidDevice& device, uint8_t reportID,
                                         const uint8_t* data, uint16_t size)>;

// One attached HID interface. Owned by THidController; callers hold plain pointers.
class THidDevice {
public:
    const THidDeviceInfo& Info() const;
    uint16_t VendorID() const;
    uint16_t ProductID() const;
    bool IsPluggedIn() const;
    bool IsCheckedOut() const;

    // Installs the handler and starts a reader thread (on a checked-out, attached device).
    // An empty handler stops the reader and returns only after it has ended.
    void SetDataEvent(THidDataEvent handler);

    // Writes one whole report synchronously (byte 0 = report ID), opening the device on first
    // use. False when the device is gone, not checked out, or cannot be written.
    bool WriteFile(const void* report, size_t size);

    // Private state and constructor are the device layer's own.
};
