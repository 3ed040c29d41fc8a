/*
 * Allows use of the device only while it is attached and checked out, opens the backend connection
 * lazily with one attempt per Close, and ties a reader thread to each data handler. The controller
 * sets FPluggedIn and FCheckedOut and calls Close; every public path checks those flags before
 * touching the connection.
 */
#include "hid/HidDevice.h"

#include "hid/HidReader.h"

THidDevice::THidDevice(IHidBackend& backend, IHidDispatcher& dispatcher, THidDeviceInfo info)
    : FBackend(backend), FDispatcher(dispatcher), FInfo(std::move(info)) {}

THidDevice::~THidDevice() {
    Close();
}

const THidDeviceInfo& THidDevice::Info() const {
    return FInfo;
}
uint16_t THidDevice::VendorID() const {
    return FInfo.VendorID;
}
uint16_t THidDevice::ProductID() const {
    return FInfo.ProductID;
}
bool THidDevice::IsPluggedIn() const {
    return FPluggedIn;
}
bool THidDevice::IsCheckedOut() const {
    return FCheckedOut;
}

void THidDevice::SetDataEvent(THidDataEvent handler) {
    // The old reader is stopped first, so an empty handler, or one refused because the device is
    // gone or not held, leaves no reader running.
    StopReader();
    if (!handler || !FPluggedIn || !FCheckedOut || !EnsureOpen()) {
        return;
    }
    FReader = std::make_unique<THidReader>(
        FDispatcher, FConnection,
        [this, handler = std::move(handler)](uint8_t reportID, const uint8_t* data, uint16_t size) {
            // Capturing this is sound because Close, which the destructor also runs, stops the
            // reader before the object goes.
            handler(*this, reportID, data, size);
        });
}

bool THidDevice::WriteFile(const void* report, size_t size) {
    if (report == nullptr || size == 0 || !FPluggedIn || !FCheckedOut || !EnsureOpen()) {
        return false;
    }
    return FConnection->Write(static_cast<const uint8_t*>(report), size);
}

std::shared_ptr<IHidConnection> THidDevice::SharedConnection() {
    if (!FPluggedIn || !FCheckedOut || !EnsureOpen()) {
        return nullptr;
    }
    return FConnection;
}

bool THidDevice::EnsureOpen() {
    if (!FOpenTried) {
        FOpenTried = true;
        FConnection = FBackend.Open(FInfo);
    }
    return FConnection != nullptr;
}

void THidDevice::StopReader() {
    if (FReader) {
        FReader->Stop();
        FReader.reset();
    }
}

void THidDevice::Close() {
    StopReader();
    // This drops only the device's own reference: a connection handed out through SharedConnection
    // lives on while a worker holds it.
    FConnection.reset();
    FOpenTried = false;
}
