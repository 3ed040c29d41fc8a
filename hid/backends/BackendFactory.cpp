#include "hid/backends/BackendFactory.h"

#include "audio/StreamSaver.h"
#include "hid/HidLog.h"
#include "hid/virtual/VirtualHidBackend.h"

#ifdef _WIN32
#include "hid/windows/WindowsBackend.h"
#else
#include "hid/hidraw/HidrawBackend.h"
#endif

#include <memory>

namespace {

using TChoice = std::shared_ptr<const TBackendChoice>;

// The serial number of the device plugged as `ordinal`, counting from 1.
std::string SerialFor(const TBackendChoice& choice, int ordinal) {
    return size_t(ordinal) <= choice.VirtualSerials.size() ? choice.VirtualSerials[ordinal - 1]
                                                           : std::string();
}

// The saver takes UTF-8 on Windows and the path's own bytes elsewhere.
std::string FolderName(const std::filesystem::path& folder) {
#ifdef _WIN32
    const std::u8string utf8 = folder.u8string();
    return std::string(utf8.begin(), utf8.end());
#else
    return folder.string();
#endif
}

// Gives a virtual device the chosen settings; `ordinal` counts plugged devices from 1. A device
// that arrives in the place of one that left has its ordinal.
void SetUpVirtual(TVirtualHidBackend* owner, TVirtualHidDevice* device, int ordinal,
                  const TChoice& choice) {
    device->SetWriteDelay(choice->WriteDelay);
    const bool faulty = choice->FaultyDevice == 0 || choice->FaultyDevice == ordinal;
    if (faulty) {
        device->SetFailWrites(choice->FailWrites);
    }
    const unsigned unplugAt = faulty ? choice->UnplugAfterReports : 0;
    const unsigned failAt = faulty ? choice->FailAfterReports : 0;
    if (unplugAt == 0 && failAt == 0 && choice->CycleAfter.count() < 0) {
        return;
    }
    // Runs on the writing thread: only the device's own locked setters and the backend's
    // thread-safe calls.
    device->SetWriteEvent([owner, device, unplugAt, failAt, ordinal, choice](size_t index) {
        if (index + 1 == failAt) {
            device->SetFailWrites(true);
        }
        if (index + 1 == unplugAt) {
            owner->UnplugFromWriter(device, choice->ReplugAfter);
        } else if (choice->CycleAfter.count() >= 0 && !device->InStream()) {
            owner->UnplugFromWriter(device, choice->CycleAfter,
                                    [owner, ordinal, choice](TVirtualHidDevice* again) {
                                        SetUpVirtual(owner, again, ordinal, choice);
                                    });
        }
    });
}

std::unique_ptr<IHidBackend> SystemBackend() {
#ifdef _WIN32
    return std::make_unique<TWindowsBackend>();
#else
    return CreateHidrawBackend();
#endif
}

} // namespace

std::unique_ptr<IHidBackend> MakeHidBackend(const TBackendChoice& choice) {
    if (choice.VirtualDevices < 0) {
        return SystemBackend();
    }
    auto backend = std::make_unique<TVirtualHidBackend>();
    // A program serves devices for as long as it runs: one that left is not kept.
    backend->SetKeepDeparted(false);
    TVirtualHidBackend* owner = backend.get();
    const TChoice shared = std::make_shared<const TBackendChoice>(choice);
    int ordinal = 0;
    for (int i = 0; i < choice.VirtualDevices; ++i) {
        ++ordinal;
        SetUpVirtual(owner, backend->PlugVoiceDevice(SerialFor(choice, ordinal)), ordinal, shared);
    }
    for (const std::chrono::milliseconds after : choice.PlugAfter) {
        owner->After(after, [owner, shared, n = ++ordinal] {
            SetUpVirtual(owner, owner->PlugVoiceDevice(SerialFor(*shared, n)), n, shared);
        });
    }
    if (!choice.SaveDirectory.empty()) {
        // As orvane-emulator saves: received-N.adpcm past the files already there, never over one.
        auto saver = std::make_shared<TStreamSaver>(FolderName(choice.SaveDirectory), false);
        backend->SetStreamSink([saver](const std::vector<uint8_t>& data) {
            std::string path;
            if (const TResult saved = saver->Save(data, path); !saved) {
                HidLog(THidLogTopic::Virtual, THidLogLevel::Warning,
                       "Cannot save the received stream as " + saved.Path + ": " + saved.Reason);
            }
        });
    }
    return backend;
}
