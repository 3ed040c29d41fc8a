#include "ControllerFixture.h"

#include "BorrowedBackend.h"
#include "EventLoop.h"

void TControllerFixture::StartController() {
    Controller = std::make_unique<THidController>(std::make_unique<TBorrowedBackend>(Virtual));
    QObject::connect(Controller.get(), &THidController::DeviceArrived,
                     [this](THidDevice* device) { Events << "+" + device->Info().Path; });
    QObject::connect(Controller.get(), &THidController::DeviceRemoved,
                     [this](THidDevice* device) { Events << "-" + device->Info().Path; });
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

bool TControllerFixture::WaitForEvents(qsizetype count) {
    return RunEventsUntil([&] { return Events.size() >= count; }) && Events.size() == count;
}
