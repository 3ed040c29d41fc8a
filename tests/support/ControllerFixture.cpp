/*
 * Builds the controller over a wrapper of the fixture's virtual backend and logs each arrival and
 * removal before calling the test's handlers. It also waits on the test loop for devices or log
 * entries.
 */
#include "ControllerFixture.h"

#include "EventLoop.h"

namespace {
// By index: a handler may add another one while it runs.
void CallEach(const std::vector<THidController::TPlugEvent>& handlers, THidDevice* device) {
    for (size_t i = 0; i < handlers.size(); ++i) {
        // A copy, not a reference: a handler that adds another may reallocate the vector while it
        // runs.
        const THidController::TPlugEvent handler = handlers[i];
        handler(device);
    }
}
} // namespace

void TControllerFixture::StartController() {
    auto borrowed = std::make_unique<TBorrowedBackend>(Virtual);
    // Owned by the controller, so it is valid only until TearDown resets the controller.
    Borrowed = borrowed.get();
    Controller = std::make_unique<THidController>(std::move(borrowed), TestLoop());
    Controller->SetArrivalEvent([this](THidDevice* device) {
        Events.push_back("+" + device->Info().Path);
        CallEach(OnArrival, device);
    });
    Controller->SetRemovalEvent([this](THidDevice* device) {
        Events.push_back("-" + device->Info().Path);
        CallEach(OnRemoval, device);
    });
}

void TControllerFixture::StartAndWaitForArrivals(size_t count) {
    StartController();
    ASSERT_TRUE(RunEventsUntil([&] { return Controller->Devices().size() == count; }));
}

THidDevice* TControllerFixture::DeviceOf(const TVirtualHidDevice* device) const {
    for (THidDevice* candidate : Controller->Devices()) {
        if (candidate->Info().Path == device->Info().Path) {
            return candidate;
        }
    }
    return nullptr;
}

bool TControllerFixture::WaitForEvents(size_t count) {
    // Waits for at least count entries, then asks for exactly count, so an extra entry fails.
    return RunEventsUntil([&] { return Events.size() >= count; }) && Events.size() == count;
}
