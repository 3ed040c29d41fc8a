#include "hid/backends/BackendFactory.h"

#include "audio/StreamSaver.h"
#include "hid/hidraw/HidrawBackend.h"
#include "hid/virtual/VirtualHidBackend.h"

#include <QFile>
#include <QTimer>
#include <QtGlobal>

namespace {

// The serial number of the device plugged as `ordinal`, counting from 1.
QString SerialFor(const TBackendChoice& choice, int ordinal) {
    return size_t(ordinal) <= choice.VirtualSerials.size() ? choice.VirtualSerials[ordinal - 1]
                                                           : QString();
}

// Gives a virtual device the chosen settings; `ordinal` counts plugged devices from 1.
void SetUpVirtual(TVirtualHidBackend* owner, TVirtualHidDevice* device, int ordinal,
                  const TBackendChoice& choice) {
    device->SetWriteDelay(choice.WriteDelay);
    if (choice.FaultyDevice != 0 && choice.FaultyDevice != ordinal) {
        return;
    }
    device->SetFailWrites(choice.FailWrites);
    if (choice.UnplugAfterReports == 0 && choice.FailAfterReports == 0) {
        return;
    }
    // Runs on the writing thread: only the device's own locked setters and posted calls.
    device->SetWriteEvent([owner, device, unplugAt = choice.UnplugAfterReports,
                           failAt = choice.FailAfterReports,
                           replugAfter = choice.ReplugAfter](size_t index) {
        if (index + 1 == failAt) {
            device->SetFailWrites(true);
        }
        if (index + 1 != unplugAt) {
            return;
        }
        owner->UnplugFromWriter(device, replugAfter);
    });
}

} // namespace

std::unique_ptr<IHidBackend> MakeHidBackend(const TBackendChoice& choice) {
    if (choice.VirtualDevices < 0) {
        return CreateHidrawBackend();
    }
    auto backend = std::make_unique<TVirtualHidBackend>();
    TVirtualHidBackend* owner = backend.get();
    int ordinal = 0;
    for (int i = 0; i < choice.VirtualDevices; ++i) {
        ++ordinal;
        SetUpVirtual(owner, backend->PlugVoiceDevice(SerialFor(choice, ordinal)), ordinal, choice);
    }
    for (const std::chrono::milliseconds after : choice.PlugAfter) {
        QTimer::singleShot(after, owner, [owner, choice, n = ++ordinal] {
            SetUpVirtual(owner, owner->PlugVoiceDevice(SerialFor(choice, n)), n, choice);
        });
    }
    if (!choice.SaveDirectory.isEmpty()) {
        // As orvane-emulator saves: received-N.adpcm past the files already there, never over one.
        auto saver = std::make_shared<TStreamSaver>(
            QFile::encodeName(choice.SaveDirectory).toStdString(), false);
        backend->SetStreamSink([saver](const std::vector<uint8_t>& data) {
            std::string path;
            if (const TResult saved = saver->Save(data, path); !saved) {
                qWarning("Cannot save the received stream as %s: %s", saved.Path.c_str(),
                         saved.Reason.c_str());
            }
        });
    }
    return backend;
}
