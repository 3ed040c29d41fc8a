#pragma once

#include "hid/HidBackend.h"

#include <memory>
#include <mutex>

// Lets a test keep a backend (and look at it) after the controller that used it is gone. Once
// this goes, the backend's further changes reach nobody.
class TBorrowedBackend : public IHidBackend {
public:
    explicit TBorrowedBackend(IHidBackend& backend) : FBackend(backend) {}
    ~TBorrowedBackend() override {
        std::lock_guard lock(FRelay->Mutex);
        FRelay->Changed = nullptr;
    }

    void Start(std::function<void()> changed) override {
        {
            std::lock_guard lock(FRelay->Mutex);
            FRelay->Changed = std::move(changed);
        }
        FBackend.Start([relay = FRelay] {
            std::lock_guard lock(relay->Mutex);
            if (relay->Changed) {
                relay->Changed();
            }
        });
    }
    std::vector<THidDeviceInfo> Enumerate() override {
        ++Enumerations;
        return FBackend.Enumerate();
    }
    std::unique_ptr<IHidConnection> Open(const THidDeviceInfo& info) override {
        return FBackend.Open(info);
    }
    bool MayCheckOut(const THidDeviceInfo& info) override { return FBackend.MayCheckOut(info); }

    // How often the controller has listed the devices.
    int Enumerations = 0;

private:
    // Held by the backend's callback, which may outlive this object.
    struct TRelay {
        std::mutex Mutex;
        std::function<void()> Changed;
    };
    IHidBackend& FBackend;
    std::shared_ptr<TRelay> FRelay = std::make_shared<TRelay>();
};
