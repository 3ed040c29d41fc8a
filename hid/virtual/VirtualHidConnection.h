#pragma once

#include <memory>

#include "hid/HidBackend.h"

class TVirtualHidDevice;

// An open virtual device, which it keeps alive; must not outlive the backend that opened it.
class TVirtualHidConnection : public IHidConnection {
public:
    explicit TVirtualHidConnection(std::shared_ptr<TVirtualHidDevice> device);
    TVirtualHidConnection(const TVirtualHidConnection&) = delete;
    TVirtualHidConnection& operator=(const TVirtualHidConnection&) = delete;
    ~TVirtualHidConnection() override;

    bool Write(const uint8_t* report, size_t size) override;
    int Read(uint8_t* buffer, size_t size, int timeoutMs) override;

private:
    const std::shared_ptr<TVirtualHidDevice> FDevice;
};
