/*
 * Forwards writes and reads to the shared device and keeps its open-connection count: the count
 * goes up when a connection is made and down when it is destroyed.
 */
#include "hid/virtual/VirtualHidConnection.h"

#include "hid/virtual/VirtualHidDevice.h"

TVirtualHidConnection::TVirtualHidConnection(std::shared_ptr<TVirtualHidDevice> device)
    : FDevice(std::move(device)) {
    FDevice->ConnectionOpened();
}

TVirtualHidConnection::~TVirtualHidConnection() {
    FDevice->ConnectionClosed();
}

bool TVirtualHidConnection::Write(const uint8_t* report, size_t size) {
    return FDevice->Write(report, size);
}

int TVirtualHidConnection::Read(uint8_t* buffer, size_t size, int timeoutMs) {
    return FDevice->Read(buffer, size, timeoutMs);
}
