/*
 * Tests TTransferWorker, which runs a transfer engine on its own thread over the shared connection
 * of a checked-out device. The fixture builds a stream plan and keeps its data for comparison, and
 * StartWorker checks a device out and starts a worker on it. The tests run three workers side by
 * side and refuse to start without a connection or a stream. One frees a device while its worker
 * is blocked inside a write, with the worker told of the removal or not. Others stop a worker
 * between reports, by request or by its stop check, and destroy a running worker. Write hooks with
 * std::latch hold the worker thread at a chosen report while the test thread acts.
 */
#include "ControllerFixture.h"
#include "EventLoop.h"

#include "hid/TransferWorker.h"
#include "protocol/VoiceDevice.h"

#include <atomic>
#include <chrono>
#include <iterator>
#include <latch>
#include <memory>
#include <vector>

namespace {

using TBytes = std::vector<uint8_t>;

class TTransferWorkerTest : public TControllerFixture {
protected:
    // A prepared stream of `size` varied bytes, as a load's preparation makes it.
    TStreamPlan MakeStream(size_t size) {
        // Fills with k * 7 plus k / 251, taken mod 256, so the data does not repeat every 256
        // bytes.
        TBytes data(size);
        for (size_t k = 0; k < size; ++k) {
            data[k] = uint8_t(k * 7 + k / 251);
        }
        // Keeps the bytes so the tests can compare what each device rebuilt.
        Data = data;
        return MakeStreamPlan("clip.adpcm", size, data);
    }
    // A worker writing to the controller's device behind `plugged`, which it checks out.
    std::unique_ptr<TTransferWorker> StartWorker(TVirtualHidDevice* plugged,
                                                 const TStreamPlan& plan) {
        THidDevice* device = DeviceOf(plugged);
        EXPECT_TRUE(Controller->CheckOut(device));
        // SharedConnection is null unless the device is checked out, so the check-out above must
        // come first.
        auto worker = std::make_unique<TTransferWorker>(device->SharedConnection(), plan);
        EXPECT_TRUE(worker->Start());
        return worker;
    }

    TBytes Data;
};

TEST_F(TTransferWorkerTest, WorkersSideBySideEachSendTheWholeStream) {
    std::vector<TVirtualHidDevice*> plugged;
    for (int k = 0; k < 3; ++k) {
        plugged.push_back(Virtual.PlugVoiceDevice());
        // The delay makes the three transfers overlap in time rather than finish one after
        // another.
        plugged.back()->SetWriteDelay(std::chrono::microseconds(200));
    }
    StartAndWaitForArrivals(3);
    const TStreamPlan plan = MakeStream(20000);
    std::vector<std::unique_ptr<TTransferWorker>> workers;
    for (TVirtualHidDevice* device : plugged) {
        workers.push_back(StartWorker(device, plan));
    }
    for (auto& worker : workers) {
        worker->Wait();
        ASSERT_TRUE(worker->Finished());
        EXPECT_EQ(worker->Result(), TTransferResult::Completed);
        EXPECT_EQ(worker->StopCause(), TTransferWorker::TStopCause::None);
        // Stream bytes include everything the stream carries, while DataBytesSent counts only the
        // file data.
        EXPECT_EQ(worker->StreamBytesSent(), worker->StreamSize());
        EXPECT_EQ(worker->DataBytesSent(), Data.size());
    }
    for (TVirtualHidDevice* device : plugged) {
        // Each device rebuilt exactly one stream, equal to the data, despite the concurrent
        // writers.
        EXPECT_EQ(device->ReceivedStreams(), std::vector<TBytes>{Data});
        THidDevice* held = DeviceOf(device);
        Controller->CheckIn(held);
        EXPECT_EQ(device->OpenConnections(), 0) << "the worker let go of its connection";
    }
}

TEST_F(TTransferWorkerTest, NoConnectionOrNoStreamStartsNoThread) {
    TVirtualHidDevice* plugged = Virtual.PlugVoiceDevice();
    StartAndWaitForArrivals(1);
    THidDevice* device = DeviceOf(plugged);
    EXPECT_EQ(device->SharedConnection(), nullptr) << "not checked out";
    // With a null connection Start returns false and no thread is started.
    TTransferWorker noConnection(nullptr, MakeStream(100));
    EXPECT_FALSE(noConnection.Start());
    ASSERT_TRUE(Controller->CheckOut(device));
    TTransferWorker noStream(device->SharedConnection(), TStreamPlan{});
    EXPECT_FALSE(noStream.Start());
    // A worker that never started never finishes.
    EXPECT_FALSE(noStream.Finished());
    EXPECT_TRUE(plugged->Reports().empty());
    Controller->CheckIn(device);
}

// The device object is freed while its worker is held in the middle of a write; the worker goes
// on with its own connection only. Told of the removal it stops; not told, its next write fails.
class TRemovalTest : public TTransferWorkerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TRemovalTest, DeviceFreedWhileItsWorkerWritesEndsOnlyThatTransfer) {
    const bool told = GetParam();
    TVirtualHidDevice* leaving = Virtual.PlugVoiceDevice();
    TVirtualHidDevice* staying = Virtual.PlugVoiceDevice();
    staying->SetWriteDelay(std::chrono::microseconds(100));
    StartAndWaitForArrivals(2);
    std::latch reached(1);
    std::latch resume(1);
    // Blocks the worker inside its tenth write, index 9, until the test thread lets it go.
    leaving->SetWriteEvent([&](size_t index) {
        if (index == 9) {
            reached.count_down();
            resume.wait();
        }
    });
    const TStreamPlan plan = MakeStream(30000);
    std::unique_ptr<TTransferWorker> removed = StartWorker(leaving, plan);
    std::unique_ptr<TTransferWorker> other = StartWorker(staying, plan);
    THidDevice* device = DeviceOf(leaving);

    // Runs main-thread events until the worker is blocked, so the removal below lands while the
    // worker is mid-write.
    ASSERT_TRUE(RunEventsUntil([&] { return reached.try_wait(); }));
    bool freed = false;
    // Runs as the controller reports the removal. When told, the worker hears of it first; then
    // check-in lets the controller free the device object.
    OnRemoval.push_back([&](THidDevice* gone) {
        if (gone != device) {
            return;
        }
        if (told) {
            removed->DeviceRemoved();
        }
        Controller->CheckIn(device);
        freed = true;
    });
    Virtual.Unplug(leaving);
    ASSERT_TRUE(RunEventsUntil([&] { return freed; }));
    // Once freed, the device can no longer be looked up from the virtual device.
    EXPECT_TRUE(DeviceOf(leaving) == nullptr);
    resume.count_down();

    removed->Wait();
    // Told, the worker stops before its next report; not told, it goes on, and its next write on
    // the dead connection fails.
    EXPECT_EQ(removed->Result(), told ? TTransferResult::Stopped : TTransferResult::WriteFailed);
    EXPECT_EQ(removed->StopCause(), told ? TTransferWorker::TStopCause::DeviceRemoved
                                         : TTransferWorker::TStopCause::None);
    // Writes 0 to 9 were taken before the unplug, so ten reports' payload counts as sent and
    // nothing after.
    EXPECT_EQ(removed->StreamBytesSent(), 10u * VoiceReportPayload) << "ten reports taken";
    EXPECT_TRUE(leaving->ReceivedStreams().empty());
    // With the worker done and the device checked in, no connection to the unplugged device
    // remains open.
    EXPECT_EQ(leaving->OpenConnections(), 0);

    other->Wait();
    EXPECT_EQ(other->Result(), TTransferResult::Completed);
    // The other device's transfer is unaffected and rebuilds the whole stream.
    EXPECT_EQ(staying->ReceivedStreams(), std::vector<TBytes>{Data});
    THidDevice* stayingDevice = DeviceOf(staying);
    Controller->CheckIn(stayingDevice);
}

// Names the cases Told and NotTold.
INSTANTIATE_TEST_SUITE_P(Worker, TRemovalTest, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "Told" : "NotTold");
});

// A stop asked from another thread, or by the caller's own check, ends the transfer between
// two reports; destroying a running worker stops and joins it.
TEST_F(TTransferWorkerTest, StopEndsTheTransferBetweenReports) {
    // "request" stops through RequestStop from the test thread; "stop check" stops through the
    // callable passed to Start.
    const struct {
        const char* Name;
        bool Request;
    } cases[] = {{"request", true}, {"stop check", false}};
    std::vector<TVirtualHidDevice*> plugged;
    for (size_t k = 0; k < std::size(cases); ++k) {
        plugged.push_back(Virtual.PlugVoiceDevice());
    }
    StartAndWaitForArrivals(plugged.size());
    const TStreamPlan plan = MakeStream(40000);
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].Name);
        std::latch reached(1);
        std::latch resume(1);
        plugged[k]->SetWriteEvent([&](size_t index) {
            // Holds the worker inside its fifth write, index 4, so the stop is set while that
            // write is in progress.
            if (index == 4) {
                reached.count_down();
                resume.wait();
            }
        });
        THidDevice* device = DeviceOf(plugged[k]);
        ASSERT_TRUE(Controller->CheckOut(device));
        std::atomic<bool> stopNow{false};
        TTransferWorker worker(device->SharedConnection(), plan);
        ASSERT_TRUE(worker.Start([&] { return stopNow.load(); }));
        reached.wait();
        if (cases[k].Request) {
            worker.RequestStop();
        } else {
            stopNow = true;
        }
        resume.count_down();
        worker.Wait();
        EXPECT_EQ(worker.Result(), TTransferResult::Stopped);
        // Both ways of stopping report the same Requested cause.
        EXPECT_EQ(worker.StopCause(), TTransferWorker::TStopCause::Requested);
        // The held write finishes and the worker sees the stop before the sixth report, so exactly
        // five reports were written.
        EXPECT_EQ(plugged[k]->Reports().size(), 5u);
        // The device is left in the middle of a stream it never completes.
        EXPECT_TRUE(plugged[k]->InStream());
        EXPECT_TRUE(plugged[k]->ReceivedStreams().empty());
        Controller->CheckIn(device);
    }
}

// Destroying a running worker stops and joins it before its connection goes.
TEST_F(TTransferWorkerTest, DestroyingARunningWorkerStopsIt) {
    TVirtualHidDevice* plugged = Virtual.PlugVoiceDevice();
    StartAndWaitForArrivals(1);
    std::latch reached(1);
    // Signals on the first write without blocking, so the worker keeps running when the block
    // below ends.
    plugged->SetWriteEvent([&](size_t index) {
        if (index == 0) {
            reached.count_down();
        }
    });
    // Slows each write so the 40000-byte transfer is still running when the worker is destroyed.
    plugged->SetWriteDelay(std::chrono::microseconds(200));
    THidDevice* device = DeviceOf(plugged);
    ASSERT_TRUE(Controller->CheckOut(device));
    {
        TTransferWorker running(device->SharedConnection(), MakeStream(40000));
        ASSERT_TRUE(running.Start());
        reached.wait();
    }
    const size_t written = plugged->Reports().size();
    EXPECT_GE(written, 1u);
    // The worker's share of the connection is gone, but the checked-out device still keeps the
    // connection open.
    EXPECT_EQ(plugged->OpenConnections(), 1) << "the device itself still holds its connection";
    Controller->CheckIn(device);
    EXPECT_EQ(plugged->OpenConnections(), 0);
    // The worker was joined in its destructor, so no report arrived after it was destroyed.
    EXPECT_EQ(plugged->Reports().size(), written) << "nothing wrote after the worker was gone";
}

} // namespace
