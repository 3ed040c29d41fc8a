#pragma once

#include "hid/HidBackend.h"
#include "hid/HidDispatcher.h"

#include <cstdint>
#include <functional>
#include <memory>

class THidDevice;
class THidReader;

// Receives each input report on the dispatcher's thread: the report ID (first byte read), the bytes
// after it and their count.
using THidDataEvent =
    std::function<void(THidDevice& device, uint8_t reportID, const uint8_t* data, uint16_t size)>;

// One attached HID interface. Owned by THidController, which alone makes, closes and marks it;
// callers hold plain pointers, on the dispatcher's thread only. A thread that writes to the device
// holds SharedConnection() instead, never the device: see TTransferWorker.
class THidDevice {
public:
    THidDevice(const THidDevice&) = delete;
    THidDevice& operator=(const THidDevice&) = delete;
    ~THidDevice();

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

    // The open connection, for a worker thread that writes to the device while this object stays
    // on the main thread; opens the device on first use. The connection outlives the device's
    // removal and this object: writes to it then fail. Null when the device is gone, not checked
    // out or cannot be opened.
    std::shared_ptr<IHidConnection> SharedConnection();

private:
    friend class THidController;

    // The data event runs through `dispatcher`, which must outlive the device.
    THidDevice(IHidBackend& backend, IHidDispatcher& dispatcher, THidDeviceInfo info);
    bool EnsureOpen();
    void StopReader();
    // Stops the reader and drops the connection; the next use opens the device again.
    void Close();

    IHidBackend& FBackend;
    IHidDispatcher& FDispatcher;
    const THidDeviceInfo FInfo;
    bool FPluggedIn = true;
    bool FCheckedOut = false;
    // A refused open is remembered until Close, so that a transfer does not retry it per report.
    bool FOpenTried = false;
    std::shared_ptr<IHidConnection> FConnection; // shared with the reader
    std::unique_ptr<THidReader> FReader;
};
