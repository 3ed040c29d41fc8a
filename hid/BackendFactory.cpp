/*
 * Builds the HID backend that a program's options chose. A negative VirtualDevices selects the
 * system's hidraw devices; otherwise the result is a virtual backend with that many voice devices,
 * each given the same delay, failure, unplug and save-directory settings.
 */
#include "hid/BackendFactory.h"

#include "hid/hidraw/HidrawBackend.h"
#include "hid/virtual/VirtualHidBackend.h"

std::unique_ptr<IHidBackend> MakeHidBackend(const TBackendChoice& choice) {
    if (choice.VirtualDevices < 0) {
        return CreateHidrawBackend();
    }
    auto backend = std::make_unique<TVirtualHidBackend>();
    TVirtualHidBackend* owner = backend.get();
    for (int i = 0; i < choice.VirtualDevices; ++i) {
        TVirtualHidDevice* device = backend->PlugVoiceDevice();
        device->SetWriteDelay(choice.WriteDelay);
        device->SetFailWrites(choice.FailWrites);
        if (choice.UnplugAfterReports > 0) {
            // Writes run on the main thread, where the backend is used.
            device->SetWriteEvent([owner, device, n = choice.UnplugAfterReports](size_t index) {
                // Unplugs when index + 1 equals n; for n = 3, that is the call with index 2.
                if (index + 1 == n) {
                    owner->Unplug(device);
                }
            });
        }
    }
    backend->SetSaveDirectory(choice.SaveDirectory);
    return backend;
}
