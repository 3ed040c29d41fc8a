/*
 * Tests the input reader that SetDataEvent runs on a checked-out device. Each incoming report goes
 * to the main thread as a report ID plus the bytes after it, and the handler is called one report
 * at a time. TInputPump feeds a virtual device from its own thread so that reports keep flowing
 * while the tests stop the reader four different ways, repeated 200 times each, and check that no
 * handler runs once stopping has begun. The final tests destroy the controller, whether handed a
 * backend by the fixture or owning one moved into it, with readers still running. They check that
 * no handler call follows and every connection is closed.
 */
#include "BorrowedBackend.h"
#include "ControllerFixture.h"
#include "EventLoop.h"

#include <atomic>
#include <thread>

namespace {

using TReaderTest = TControllerFixture;

// Records one handler call: the report ID, the data after it, whether it ran on the main thread,
// and the device passed. The defaulted == lets whole sequences be compared.
struct TReceived {
    uint8_t ReportID;
    std::vector<uint8_t> Data;
    bool OnMainThread;
    THidDevice* Device;
    bool operator==(const TReceived&) const = default;
};

// Keeps a few input reports queued on the device until stopped, so reports flow all the time.
class TInputPump {
public:
    explicit TInputPump(TVirtualHidDevice& device)
        : FThread([this, &device] {
              // A uint8_t, so the second byte of the pushed reports wraps from 255 back to 0.
              uint8_t counter = 0;
              while (!FStop) {
                  // Caps the backlog at four queued reports, so the pump keeps the reader busy
                  // without letting the queue grow without bound.
                  if (device.PendingInputReports() < 4) {
                      device.PushInputReport({1, counter++});
                  } else {
                      std::this_thread::yield();
                  }
              }
          }) {}
    // Sets the stop flag before joining, so the loop ends and join returns.
    ~TInputPump() {
        FStop = true;
        FThread.join();
    }

private:
    // Declared before FThread, so the flag is initialized before the thread that reads it starts.
    std::atomic<bool> FStop = false;
    std::thread FThread;
};

TEST_F(TReaderTest, HandsEachReportToTheMainThread) {
    TVirtualHidDevice* plugged = Virtual.PlugVoiceDevice();
    StartAndWaitForArrivals(1);
    THidDevice* device = DeviceOf(plugged);
    ASSERT_TRUE(Controller->CheckOut(device));
    std::vector<TReceived> received;
    const auto mainThread = std::this_thread::get_id();
    // The handler receives the device, the report ID and the bytes after the ID.
    device->SetDataEvent([&](THidDevice& from, uint8_t id, const uint8_t* data, uint16_t size) {
        received.push_back({id, std::vector<uint8_t>(data, data + size),
                            std::this_thread::get_id() == mainThread, &from});
    });

    // A full 65-byte report: ID 7 followed by 64 bytes of 0x33.
    std::vector<uint8_t> full(65, 0x33);
    full[0] = 7;
    plugged->PushInputReport({5, 1, 2, 3});
    // A report that is only its ID byte 0, which must reach the handler with no data.
    plugged->PushInputReport({0});
    plugged->PushInputReport(full);
    ASSERT_TRUE(RunEventsUntil([&] { return received.size() == 3; }));

    // Each report is split into its first byte as the ID and the rest as data; {0} gives an empty
    // vector and the full report gives 64 data bytes.
    const std::vector<TReceived> expected = {
        {5, {1, 2, 3}, true, device},
        {0, {}, true, device},
        {7, std::vector<uint8_t>(64, 0x33), true, device},
    };
    EXPECT_EQ(received, expected);
    device->SetDataEvent({});
}

// The reader waits for each handler call, so a handler that lets events run is never entered again
// by the next report.
TEST_F(TReaderTest, HandsOverOneReportAtATime) {
    TVirtualHidDevice* plugged = Virtual.PlugVoiceDevice();
    StartAndWaitForArrivals(1);
    THidDevice* device = DeviceOf(plugged);
    ASSERT_TRUE(Controller->CheckOut(device));
    // All six reports are queued before any handler is set, so the reader finds a backlog at once.
    for (uint8_t i = 0; i < 6; ++i) {
        plugged->PushInputReport({0, i});
    }
    std::vector<uint8_t> order;
    int depth = 0;
    int deepest = 0;
    device->SetDataEvent([&](THidDevice&, uint8_t, const uint8_t* data, uint16_t) {
        // depth counts handler calls in progress. deepest reaching 2 would mean a report was
        // handed over while an earlier call was still running.
        deepest = std::max(deepest, ++depth);
        order.push_back(data[0]);
        if (order.size() == 1) {
            // A reader that did not wait would have posted the rest by now.
            RunEventsUntil([&] { return plugged->PendingInputReports() == 0 || order.size() > 1; },
                           std::chrono::milliseconds(200));
        }
        --depth;
    });

    ASSERT_TRUE(RunEventsUntil([&] { return order.size() == 6; }));
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(order, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5}));
    device->SetDataEvent({});
}

// One device is never checked out and the other refuses check-out. Setting a data handler on
// either must start no reader.
TEST_F(TReaderTest, StartsOnlyOnAHeldDevice) {
    TVirtualHidDevice* free = Virtual.PlugVoiceDevice();
    TVirtualHidDevice* refusing = Virtual.PlugVoiceDevice();
    refusing->SetRefuseCheckOut(true);
    StartAndWaitForArrivals(2);
    ASSERT_FALSE(Controller->CheckOut(DeviceOf(refusing)));
    int calls = 0;
    for (TVirtualHidDevice* plugged : {free, refusing}) {
        DeviceOf(plugged)->SetDataEvent(
            [&](THidDevice&, uint8_t, const uint8_t*, uint16_t) { ++calls; });
        // A reader needs the device open.
        EXPECT_EQ(plugged->OpenConnections(), 0);
    }
    EXPECT_EQ(calls, 0);
}

// The four ways a reader is stopped: clearing the handler from the main thread or from inside it,
// checking the device in from inside the handler, or replacing the handler.
enum class EStop { FromMainThread, FromHandler, CheckInFromHandler, NewHandler };

class TReaderStopTest : public TControllerFixture, public ::testing::WithParamInterface<EStop> {};

// Stopping while the reader waits for the main thread must neither deadlock nor let a handler run
// once stopping has begun.
TEST_P(TReaderStopTest, WhileReportsFlow) {
    TVirtualHidDevice* plugged = Virtual.PlugVoiceDevice();
    StartAndWaitForArrivals(1);
    THidDevice* const device = DeviceOf(plugged);
    TInputPump pump(*plugged);

    // The same device is checked out and in 200 times while the pump runs, so the stop keeps
    // landing at different moments of a hand-over.
    for (int iteration = 0; iteration < 200; ++iteration) {
        SCOPED_TRACE(iteration);
        THidDevice* held = device;
        ASSERT_TRUE(Controller->CheckOut(held));
        int calls = 0;
        int late = 0;
        bool stopped = false;
        int replacementCalls = 0;
        held->SetDataEvent([&](THidDevice& from, uint8_t, const uint8_t*, uint16_t) {
            // Counts calls that arrive after stopped was set.
            late += stopped ? 1 : 0;
            // The first two calls just count. Only the handler-side cases stop from the third call
            // on; the other two stop from the main thread below.
            if (++calls < 3 || stopped) {
                return;
            }
            if (GetParam() == EStop::FromHandler) {
                stopped = true;
                from.SetDataEvent({});
            } else if (GetParam() == EStop::CheckInFromHandler) {
                stopped = true;
                Controller->CheckIn(held);
            }
        });
        ASSERT_TRUE(RunEventsUntil([&] { return calls >= 3; }));
        if (GetParam() == EStop::FromMainThread) {
            // Clears the handler while the pump keeps pushing, so the reader is likely waiting on
            // a hand-over at that moment.
            held->SetDataEvent({});
            stopped = true;
        } else if (GetParam() == EStop::NewHandler) {
            held->SetDataEvent(
                [&](THidDevice&, uint8_t, const uint8_t*, uint16_t) { ++replacementCalls; });
            stopped = true;
            // The replacement is called at least once, which proves the reader moved to it. Then
            // it too is cleared.
            ASSERT_TRUE(RunEventsUntil([&] { return replacementCalls > 0; }));
            held->SetDataEvent({});
        }
        // Runs anything still queued, so a hand-over posted before the stop would show up in late.
        RunPendingEvents();
        EXPECT_EQ(late, 0);
        EXPECT_TRUE(stopped);
        Controller->CheckIn(held);
        // Check-in closes the device's only connection, even while the pump keeps queuing reports.
        EXPECT_EQ(plugged->OpenConnections(), 0);
    }
}

std::string StopName(const ::testing::TestParamInfo<EStop>& info) {
    switch (info.param) {
    case EStop::FromMainThread:
        return "FromMainThread";
    case EStop::FromHandler:
        return "FromHandler";
    case EStop::CheckInFromHandler:
        return "CheckInFromHandler";
    case EStop::NewHandler:
        return "NewHandler";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Stop, TReaderStopTest,
                         ::testing::Values(EStop::FromMainThread, EStop::FromHandler,
                                           EStop::CheckInFromHandler, EStop::NewHandler),
                         StopName);

// The window returns nothing on close: the controller must stop readers and close devices itself.
TEST_F(TReaderTest, DestroyingTheControllerStopsReadersAndClosesDevices) {
    // Three held devices: one with a running reader, one opened by a write, and one unplugged
    // while still held.
    TVirtualHidDevice* reading = Virtual.PlugVoiceDevice();
    TVirtualHidDevice* writing = Virtual.PlugVoiceDevice();
    TVirtualHidDevice* leaving = Virtual.PlugVoiceDevice();
    StartAndWaitForArrivals(3);
    THidDevice* reader = DeviceOf(reading);
    THidDevice* writer = DeviceOf(writing);
    THidDevice* gone = DeviceOf(leaving);
    for (THidDevice* device : {reader, writer, gone}) {
        ASSERT_TRUE(Controller->CheckOut(device));
    }
    const std::vector<uint8_t> report(65, 1);
    ASSERT_TRUE(writer->WriteFile(report.data(), report.size()));
    gone->SetDataEvent([](THidDevice&, uint8_t, const uint8_t*, uint16_t) {});
    // Setting a handler on gone before the unplug opens it, so its connection must still be closed
    // at destruction.
    Virtual.Unplug(leaving); // held, so it outlives its removal
    int calls = 0;
    reader->SetDataEvent([&](THidDevice&, uint8_t, const uint8_t*, uint16_t) { ++calls; });
    TInputPump pump(*reading);
    // Four events are the three arrivals plus the removal of leaving.
    ASSERT_TRUE(RunEventsUntil([&] { return calls >= 3 && Events.size() == 4; }));

    // Destroying the controller while the pump still feeds reading must stop its reader and close
    // all three devices.
    Controller.reset();
    const int before = calls;
    // Any hand-over already posted runs here, and the handler count must not change.
    RunPendingEvents();
    EXPECT_EQ(calls, before);
    for (TVirtualHidDevice* device : {reading, writing, leaving}) {
        EXPECT_EQ(device->OpenConnections(), 0) << device->Info().Path;
    }
}

// As the window does it: the controller owns its backend and goes with a device still reading.
TEST(TOwnedBackendTest, ControllerGoesWithItsBackendWhileAReaderRuns) {
    // The backend is moved into the controller, so both go together at the end of the block below.
    // Its 50 reports are queued before the controller exists, so the reader has a backlog as soon
    // as it starts.
    auto backend = std::make_unique<TVirtualHidBackend>();
    TVirtualHidDevice* plugged = backend->PlugVoiceDevice();
    for (uint8_t i = 0; i < 50; ++i) {
        plugged->PushInputReport({0, i});
    }
    int calls = 0;
    {
        THidController controller(std::move(backend), TestLoop());
        ASSERT_TRUE(RunEventsUntil([&] { return controller.Devices().size() == 1; }));
        THidDevice* device = controller.Devices()[0];
        ASSERT_TRUE(controller.CheckOut(device));
        device->SetDataEvent([&](THidDevice&, uint8_t, const uint8_t*, uint16_t) { ++calls; });
        ASSERT_TRUE(RunEventsUntil([&] { return calls >= 3; }));
    }
    const int before = calls;
    // Runs anything queued after the controller and its backend are gone; no handler call may
    // follow.
    RunPendingEvents();
    EXPECT_EQ(calls, before);
}

} // namespace
