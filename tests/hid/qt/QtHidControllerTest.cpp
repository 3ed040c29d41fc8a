/*
 * Runs TQtHidController and TQtHidDispatcher over a TVirtualHidBackend, inside the
 * QCoreApplication made in main. RunQtUntil pumps the Qt event loop until a condition holds. The
 * tests check that arrival and removal signals and data events come on the test's own thread and
 * in order, even for devices plugged on another thread. They also check that a dispatcher drops
 * tasks still queued when it is destroyed.
 */
#include "hid/qt/QtHidController.h"
#include "hid/qt/QtHidDispatcher.h"
#include "hid/virtual/VirtualHidBackend.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>

#include <memory>
#include <thread>

namespace {

// Pumps Qt events in slices of at most 5 ms and checks done between them; returns false when 30 s
// pass first.
bool RunQtUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(30000);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The window's controller: the signals come in the controller's order, on the thread it lives
// on, also for changes made on other threads, and a handler may check a leaving device in.
TEST(QtHidControllerTest, SignalsFollowTheControllersOrderOnItsThread) {
    // The raw pointer lets the test plug and unplug after ownership moves into the controller.
    auto owned = std::make_unique<TVirtualHidBackend>();
    TVirtualHidBackend* backend = owned.get();
    // Both devices exist before the controller does, so its first enumeration finds virtual:1 and
    // virtual:2.
    std::vector<TVirtualHidDevice*> plugged = {backend->PlugVoiceDevice(),
                                               backend->PlugVoiceDevice()};
    TQtHidController controller(std::move(owned));
    QStringList events;
    bool offThread = false;
    const std::thread::id mine = std::this_thread::get_id();
    QObject::connect(&controller, &TQtHidController::DeviceArrived, [&](THidDevice* device) {
        offThread = offThread || std::this_thread::get_id() != mine;
        events << "+" + QString::fromStdString(device->Info().Path);
    });
    // The checked-out device. CheckIn(held) in the removal handler leaves held null, as the end of
    // the test checks.
    THidDevice* held = nullptr;
    QObject::connect(&controller, &TQtHidController::DeviceRemoved, [&](THidDevice* device) {
        offThread = offThread || std::this_thread::get_id() != mine;
        events << "-" + QString::fromStdString(device->Info().Path);
        if (device == held) {
            controller.CheckIn(held);
        }
    });
    // Construction emits nothing; the arrivals wait until the loop below runs.
    EXPECT_TRUE(events.isEmpty()) << "the first enumeration waits for the event loop";

    ASSERT_TRUE(RunQtUntil([&] { return events.size() == 2; }));
    held = controller.Devices()[0];
    // Checking a device out makes its removal need the handler's CheckIn.
    ASSERT_TRUE(controller.CheckOut(held));
    // Plugged from another thread and joined at once; its arrival must still come on this thread.
    std::thread([&] { plugged.push_back(backend->PlugVoiceDevice()); }).join();
    ASSERT_TRUE(RunQtUntil([&] { return events.size() == 3; }));
    // Removals come newest first; 3 arrivals plus 3 removals make 6 events.
    backend->Unplug(plugged);
    ASSERT_TRUE(RunQtUntil([&] { return events.size() == 6; }));

    EXPECT_EQ(events, QStringList({"+virtual:1", "+virtual:2", "+virtual:3", "-virtual:3",
                                   "-virtual:2", "-virtual:1"}));
    EXPECT_FALSE(offThread);
    EXPECT_EQ(held, nullptr) << "checked in by the handler";
    // Empty only because the handler checked held in.
    EXPECT_TRUE(controller.Devices().empty());
}

// Input reports reach the data event in the Qt loop, one at a time, in order.
TEST(QtHidControllerTest, DataEventsRunInTheEventLoop) {
    auto owned = std::make_unique<TVirtualHidBackend>();
    TVirtualHidDevice* plugged = owned->PlugVoiceDevice();
    TQtHidController controller(std::move(owned));
    ASSERT_TRUE(RunQtUntil([&] { return controller.Devices().size() == 1; }));
    THidDevice* device = controller.Devices()[0];
    ASSERT_TRUE(controller.CheckOut(device));
    std::vector<uint8_t> seen;
    bool offThread = false;
    const std::thread::id mine = std::this_thread::get_id();
    // Each report {0, i} reaches data as the single byte i, so five reports fill seen with 0 to 4.
    device->SetDataEvent([&](THidDevice&, uint8_t, const uint8_t* data, uint16_t size) {
        offThread = offThread || std::this_thread::get_id() != mine;
        seen.insert(seen.end(), data, data + size);
    });
    for (uint8_t i = 0; i < 5; ++i) {
        plugged->PushInputReport({0, i});
    }
    ASSERT_TRUE(RunQtUntil([&] { return seen.size() == 5; }));
    EXPECT_EQ(seen, (std::vector<uint8_t>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(offThread);
    // Cleared before check-in, so nothing calls the lambda, whose captures are locals, afterwards.
    device->SetDataEvent({});
    controller.CheckIn(device);
}

// A task still queued when its dispatcher goes is dropped, never run.
TEST(QtHidDispatcherTest, TasksQueuedForAGoneDispatcherAreDropped) {
    int ran = 0;
    {
        TQtHidDispatcher dispatcher;
        // Run by the processEvents call that follows.
        dispatcher.Post([&] { ++ran; });
        QCoreApplication::processEvents();
        EXPECT_EQ(ran, 1);
        // Still queued when the dispatcher is destroyed at the closing brace, so the later
        // processEvents runs nothing.
        dispatcher.Post([&] { ++ran; });
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);
}

} // namespace

int main(int argc, char** argv) {
    // The application must exist before any test pumps its events, so this file has its own main.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
