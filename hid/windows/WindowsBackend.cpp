/*
 * Adapts TWindowsHidBackend to the layer's interface: Start and Enumerate go to it, its device
 * info is copied field by field, and each opened connection is wrapped so its owner sees only
 * IHidConnection. Errors from enumerating and opening are logged as Windows warnings rather than
 * returned.
 */
#include "hid/windows/WindowsBackend.h"

#include "hid/HidLog.h"

namespace {

class TConnection : public IHidConnection {
public:
    explicit TConnection(std::unique_ptr<TWindowsHidConnection> connection)
        : FConnection(std::move(connection)) {}

    bool Write(const uint8_t* report, size_t size) override {
        return FConnection->Write(report, size);
    }
    int Read(uint8_t* buffer, size_t size, int timeoutMs) override {
        return FConnection->Read(buffer, size, timeoutMs);
    }

private:
    std::unique_ptr<TWindowsHidConnection> FConnection;
};

void Warn(const std::string& text) {
    HidLog(THidLogTopic::Windows, THidLogLevel::Warning, text);
}

} // namespace

TWindowsBackend::TWindowsBackend(std::chrono::milliseconds period) : FSystem(period) {}

TWindowsBackend::~TWindowsBackend() {
    FSystem.Stop();
}

void TWindowsBackend::Start(std::function<void()> changed) {
    FSystem.Start(std::move(changed));
}

THidDeviceInfo TWindowsBackend::InfoFrom(const TWindowsHidDeviceInfo& info) {
    // Positional, so it follows the member order of THidDeviceInfo.
    return THidDeviceInfo{info.Path,    info.VendorID,     info.ProductID, info.Manufacturer,
                          info.Product, info.SerialNumber, info.Instance};
}

std::vector<THidDeviceInfo> TWindowsBackend::Enumerate() {
    std::string error;
    const std::vector<TWindowsHidDeviceInfo> found = FSystem.Enumerate(&error);
    // A scan that failed part-way still returns what it found; the error is only logged.
    if (!error.empty()) {
        Warn(error);
    }
    std::vector<THidDeviceInfo> devices;
    devices.reserve(found.size());
    for (const TWindowsHidDeviceInfo& info : found) {
        devices.push_back(InfoFrom(info));
    }
    return devices;
}

std::unique_ptr<IHidConnection> TWindowsBackend::Open(const THidDeviceInfo& info) {
    std::string error;
    std::unique_ptr<TWindowsHidConnection> connection =
        TWindowsHidConnection::Open(info.Path, error);
    if (connection == nullptr) {
        // Null on failure, with the path named in the warning.
        Warn(info.Path + ": " + error);
        return nullptr;
    }
    return std::make_unique<TConnection>(std::move(connection));
}
