#pragma once

#include "hid/HidBackend.h"

class TVirtualHidDevice;

// An open virtual device; must not outlive the backend that opened it.
class TVirtualHidConnection : public IHidConnection {
public:
    explicit TVirtualHidConnection(TVirtualHidDevice& device);
    TVirtualHidConnection(const TVirtualHidConnection&) = delete;
    TVirtualHidConnection& operator=(const TVirtualHidConnection&) = delete;
    ~TVirtualHidConnection() override;

    bool Write(const uint8_t* report, size_t size) override;
    int Read(uint8_t* buffer, size_t size, int timeoutMs) override;

private:
    TVirtualHidDevice& FDevice;
};
