#pragma once

#include "hid/HidBackend.h"

// Lets a test keep a backend (and look at it) after the controller that used it is gone.
class TBorrowedBackend : public IHidBackend {
    Q_OBJECT
public:
    explicit TBorrowedBackend(IHidBackend& backend) : FBackend(backend) {
        connect(&backend, &IHidBackend::DevicesChanged, this, &IHidBackend::DevicesChanged);
    }

    void Start() override { FBackend.Start(); }
    std::vector<THidDeviceInfo> Enumerate() override { return FBackend.Enumerate(); }
    std::unique_ptr<IHidConnection> Open(const THidDeviceInfo& info) override {
        return FBackend.Open(info);
    }
    bool MayCheckOut(const THidDeviceInfo& info) override { return FBackend.MayCheckOut(info); }

private:
    IHidBackend& FBackend;
};
