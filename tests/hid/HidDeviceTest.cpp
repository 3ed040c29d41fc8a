/*
 * Tests output-report writes through a device the controller has checked out, using the fixture's
 * virtual backend. The first test shows that the connection opens on the first write, serves later
 * writes and closes on check-in. A parameterized test covers seven ways a write can be blocked and
 * expects each one to return false twice without adding a report. The last test unplugs the device
 * from inside the third write and checks that later writes fail. Each test follows the same order:
 * plug, start and wait for arrival, look up the device, check out, write, check in.
 */
#include "ControllerFixture.h"
#include "EventLoop.h"

#include <numeric>
#include <thread>

namespace {

using TDeviceTest = TControllerFixture;

// Builds a 65-byte report whose first byte stays zero and whose bytes 1 to 64 hold 1 to 64,
// because iota starts at begin() + 1 with value 1. A corrupted or shifted byte therefore shows up
// in the comparison.
std::vector<uint8_t> CountingReport() {
    std::vector<uint8_t> report(65);
    std::iota(report.begin() + 1, report.end(), uint8_t(1));
    return report;
}

TEST_F(TDeviceTest, WriteFileWritesTheWholeReportAndKeepsTheDeviceOpen) {
    TVirtualHidDevice* plugged = Virtual.PlugVoiceDevice();
    StartAndWaitForArrivals(1);
    THidDevice* device = DeviceOf(plugged);
    ASSERT_TRUE(Controller->CheckOut(device));
    // Checking the device out is not enough to open it; the first WriteFile must do that.
    EXPECT_EQ(plugged->OpenConnections(), 0) << "opened on first use only";

    const std::vector<uint8_t> report = CountingReport();
    EXPECT_TRUE(device->WriteFile(report.data(), report.size()));
    EXPECT_TRUE(device->WriteFile(report.data(), report.size()));
    // Both writes reach the device whole and in order, so each recorded report equals the one
    // sent.
    EXPECT_EQ(plugged->Reports(), std::vector<std::vector<uint8_t>>(2, report));
    // The second write reuses the connection that the first opened rather than opening another.
    EXPECT_EQ(plugged->OpenConnections(), 1);

    Controller->CheckIn(device);
    EXPECT_EQ(plugged->OpenConnections(), 0);
}

// Each value is one reason the write at the end of the parameterized test must fail.
enum class EWriteBlock {
    NotCheckedOut,
    CheckOutRefused,
    WritesFail,
    OpenRefused,
    GoneBeforeItsRemoval,
    Removed,
    EmptyReport,
};

class TWriteFileFailsTest : public TControllerFixture,
                            public ::testing::WithParamInterface<EWriteBlock> {};

TEST_P(TWriteFileFailsTest, ReturnsFalseWithoutWriting) {
    TVirtualHidDevice* plugged = Virtual.PlugVoiceDevice();
    StartAndWaitForArrivals(1);
    THidDevice* device = DeviceOf(plugged);
    const std::vector<uint8_t> report = CountingReport();
    // Held apart from report.size() so that EmptyReport can pass zero while still pointing at real
    // data.
    size_t size = report.size();

    // Cleared by the cases that must reach the writes without holding the device.
    bool take = true;
    switch (GetParam()) {
    case EWriteBlock::NotCheckedOut:
        take = false;
        break;
    case EWriteBlock::CheckOutRefused:
        plugged->SetRefuseCheckOut(true);
        // A refused check-out is asserted here, and the shared check-out below is skipped by
        // clearing take.
        ASSERT_FALSE(Controller->CheckOut(device));
        take = false;
        break;
    case EWriteBlock::WritesFail:
        plugged->SetFailWrites(true);
        break;
    case EWriteBlock::OpenRefused:
        plugged->SetRefuseOpen(true);
        break;
    case EWriteBlock::GoneBeforeItsRemoval:
    case EWriteBlock::Removed:
        break;
    case EWriteBlock::EmptyReport:
        size = 0;
        break;
    }
    if (take) {
        ASSERT_TRUE(Controller->CheckOut(device));
    }
    // Both unplug cases write once first so that a connection is already open. Removed then waits
    // for two events, the arrival plus the removal, so the controller has handled the removal.
    // GoneBeforeItsRemoval writes before that removal is processed.
    if (GetParam() == EWriteBlock::GoneBeforeItsRemoval || GetParam() == EWriteBlock::Removed) {
        // Opened while attached, so the write reaches a connection to a device that is gone.
        ASSERT_TRUE(device->WriteFile(report.data(), report.size()));
        Virtual.Unplug(plugged);
        if (GetParam() == EWriteBlock::Removed) {
            ASSERT_TRUE(WaitForEvents(2));
        }
    }
    // Taken after the setup write, so the final check counts only reports added by the two failing
    // writes.
    const size_t before = plugged->Reports().size();

    EXPECT_FALSE(device->WriteFile(report.data(), size));
    EXPECT_FALSE(device->WriteFile(report.data(), size)) << "also when tried again";
    EXPECT_EQ(plugged->Reports().size(), before);
    Controller->CheckIn(device);
}

// Gives each case a readable name in test output; "Unknown" is returned only for a value outside
// the enum.
std::string BlockName(const ::testing::TestParamInfo<EWriteBlock>& info) {
    switch (info.param) {
    case EWriteBlock::NotCheckedOut:
        return "NotCheckedOut";
    case EWriteBlock::CheckOutRefused:
        return "CheckOutRefused";
    case EWriteBlock::WritesFail:
        return "WritesFail";
    case EWriteBlock::OpenRefused:
        return "OpenRefused";
    case EWriteBlock::GoneBeforeItsRemoval:
        return "GoneBeforeItsRemoval";
    case EWriteBlock::Removed:
        return "Removed";
    case EWriteBlock::EmptyReport:
        return "EmptyReport";
    }
    return "Unknown";
}

// Instantiates the suite once for every EWriteBlock value, named by BlockName.
INSTANTIATE_TEST_SUITE_P(Blocked, TWriteFileFailsTest,
                         ::testing::Values(EWriteBlock::NotCheckedOut, EWriteBlock::CheckOutRefused,
                                           EWriteBlock::WritesFail, EWriteBlock::OpenRefused,
                                           EWriteBlock::GoneBeforeItsRemoval, EWriteBlock::Removed,
                                           EWriteBlock::EmptyReport),
                         BlockName);

// A test unplugs the device from inside a write, as a user pulling it out mid-transfer.
TEST_F(TDeviceTest, WriteEventSeesEachWriteOnTheWritingThread) {
    // The write hook receives the zero-based index of each write. At index 2 it unplugs the
    // device, so the third write still succeeds and the fourth and fifth fail without calling the
    // hook.
    TVirtualHidDevice* plugged = Virtual.PlugVoiceDevice();
    StartAndWaitForArrivals(1);
    THidDevice* device = DeviceOf(plugged);
    ASSERT_TRUE(Controller->CheckOut(device));
    std::vector<size_t> indices;
    bool onThisThread = true;
    const auto self = std::this_thread::get_id();
    plugged->SetWriteEvent([&](size_t index) {
        indices.push_back(index);
        onThisThread = onThisThread && std::this_thread::get_id() == self;
        if (index == 2) {
            Virtual.Unplug(plugged);
        }
    });

    const std::vector<uint8_t> report = CountingReport();
    std::vector<bool> written;
    for (int i = 0; i < 5; ++i) {
        written.push_back(device->WriteFile(report.data(), report.size()));
    }
    // The third write returns true because the unplug happens inside it, after the device has
    // taken the report.
    EXPECT_EQ(written, (std::vector<bool>{true, true, true, false, false}));
    EXPECT_EQ(indices, (std::vector<size_t>{0, 1, 2}));
    EXPECT_TRUE(onThisThread);
    EXPECT_EQ(plugged->Reports().size(), 3u);
    // Waits for the arrival plus the removal before checking the device back in.
    ASSERT_TRUE(WaitForEvents(2));
    Controller->CheckIn(device);
}

} // namespace
