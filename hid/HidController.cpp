#include "hid/HidController.h"

#include <algorithm>
#include <string>
#include <unordered_set>

THidController::THidController(std::unique_ptr<IHidBackend> backend, IHidDispatcher& dispatcher)
    : FDispatcher(dispatcher), FBackend(std::move(backend)) {
    // The backend stops calling before the controller's members go (see the destructor).
    FBackend->Start([this] { PostRescan(); });
    PostRescan();
}

THidController::~THidController() {
    // Readers first: none may post to us or use a connection once we are gone.
    for (auto& device : FDevices) {
        device->Close();
    }
    for (auto& device : FDetached) {
        device->Close();
    }
    FHeld.clear();
    FDevices.clear();
    FDetached.clear();
    FBackend.reset();
}

void THidController::SetArrivalEvent(TPlugEvent handler) {
    FArrival = std::move(handler);
}

void THidController::SetRemovalEvent(TPlugEvent handler) {
    FRemoval = std::move(handler);
}

bool THidController::CheckOut(THidDevice* device) {
    if (!IsAttached(device) || FHeld.contains(device) || !FBackend->MayCheckOut(device->Info())) {
        return false;
    }
    FHeld.insert(device);
    device->FCheckedOut = true;
    return true;
}

void THidController::CheckIn(THidDevice*& device) {
    THidDevice* const returned = device;
    device = nullptr;
    // Only a held device is touched: one that was refused, or is not ours, is left alone.
    if (returned == nullptr || !FHeld.contains(returned)) {
        return;
    }
    FHeld.erase(returned);
    returned->Close();
    returned->FCheckedOut = false;
    // A device still in its removal is released by Remove once the handler has returned.
    std::erase_if(FDetached, [returned](const auto& owned) { return owned.get() == returned; });
}

std::vector<THidDevice*> THidController::Devices() const {
    std::vector<THidDevice*> devices;
    devices.reserve(FDevices.size());
    for (const auto& device : FDevices) {
        devices.push_back(device.get());
    }
    return devices;
}

IHidBackend& THidController::Backend() const {
    return *FBackend;
}

// Any thread. Changes that come before the rescan runs are taken by that one rescan.
void THidController::PostRescan() {
    if (FShared->RescanPosted.exchange(true)) {
        return;
    }
    FDispatcher.Post([this, alive = std::weak_ptr<TShared>(FShared)] {
        // Runs on our thread, so the controller cannot go while this runs.
        if (const std::shared_ptr<TShared> shared = alive.lock()) {
            shared->RescanPosted = false;
            Rescan();
        }
    });
}

// Handlers may run nested event loops; a change noticed meanwhile is handled once they return,
// so that the list is never diffed while it is being walked.
void THidController::Rescan() {
    if (FUpdating) {
        FRescanPending = true;
        return;
    }
    FUpdating = true;
    do {
        FRescanPending = false;
        Update();
    } while (FRescanPending);
    FUpdating = false;
}

namespace {

// A device as an attachment: its path and which instance behind it.
struct TAttachment {
    std::string Path;
    uint64_t Instance;
    bool operator==(const TAttachment&) const = default;
};

struct TAttachmentHash {
    size_t operator()(const TAttachment& key) const {
        return std::hash<std::string>()(key.Path) ^ (std::hash<uint64_t>()(key.Instance) << 1);
    }
};

using TAttachments = std::unordered_set<TAttachment, TAttachmentHash>;

TAttachment AttachmentOf(const THidDeviceInfo& info) {
    return {info.Path, info.Instance};
}

} // namespace

// Each pass takes time in proportion to the devices, so that a thousand arriving at once are
// taken in a moment.
void THidController::Update() {
    const std::vector<THidDeviceInfo> found = FBackend->Enumerate();
    // A node that comes back as another instance is another device: one unplugged and
    // replugged before its removal was handled must not keep the dead object.
    TAttachments present;
    present.reserve(found.size());
    for (const THidDeviceInfo& info : found) {
        present.insert(AttachmentOf(info));
    }

    std::vector<THidDevice*> gone;
    TAttachments known;
    known.reserve(FDevices.size());
    for (auto it = FDevices.rbegin(); it != FDevices.rend(); ++it) {
        if (!present.contains(AttachmentOf((*it)->Info()))) {
            gone.push_back(it->get());
        } else {
            known.insert(AttachmentOf((*it)->Info()));
        }
    }
    for (THidDevice* device : gone) {
        Remove(device);
    }

    for (const THidDeviceInfo& info : found) {
        if (known.insert(AttachmentOf(info)).second) {
            FDevices.push_back(
                std::unique_ptr<THidDevice>(new THidDevice(*FBackend, FDispatcher, info)));
            if (FArrival) {
                // A copy: the handler may set another one while it runs.
                const TPlugEvent arrival = FArrival;
                arrival(FDevices.back().get());
            }
        }
    }
}

void THidController::Remove(THidDevice* device) {
    const auto it = std::find_if(FDevices.begin(), FDevices.end(),
                                 [device](const auto& owned) { return owned.get() == device; });
    std::unique_ptr<THidDevice> leaving = std::move(*it);
    FDevices.erase(it);
    leaving->FPluggedIn = false;
    leaving->Close();
    if (FRemoval) {
        const TPlugEvent removal = FRemoval;
        removal(leaving.get());
    }
    // A handler may have checked it in; only the identity is looked at from here on.
    if (FHeld.contains(leaving.get())) {
        FDetached.push_back(std::move(leaving));
    }
}

bool THidController::IsAttached(const THidDevice* device) const {
    return device != nullptr &&
           std::any_of(FDevices.begin(), FDevices.end(),
                       [device](const auto& owned) { return owned.get() == device; });
}
