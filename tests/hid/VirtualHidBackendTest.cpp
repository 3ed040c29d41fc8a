/*
 * Checks the virtual HID backend through the calls a program makes: plugging, unplugging and
 * replugging devices, the change notices these raise, enumeration under paths of the form
 * virtual:N, connections that read queued input reports, and voice devices that rebuild a
 * length-prefixed stream from 65-byte output reports. Counting makes test data, Frame splits it
 * into reports the way a sender does, and Send writes those reports in order. Backends built by
 * MakeHidBackend from a TBackendChoice are also checked for timed arrivals, cycling devices, saved
 * streams and the bounded record a long run keeps.
 */
#include "TempFolder.h"

#include "hid/HidLog.h"
#include "hid/backends/BackendFactory.h"
#include "hid/virtual/VirtualHidBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <thread>

namespace {

using TBytes = std::vector<uint8_t>;

// The bytes count up from first and wrap past 255, because the elements are uint8_t; Counting(3,
// 7) gives {7, 8, 9}.
TBytes Counting(size_t size, uint8_t first = 0) {
    TBytes data(size);
    std::iota(data.begin(), data.end(), first);
    return data;
}

// Frames data as the sender does: report ID 0, the 4-byte length, then the data, 64 payload bytes
// per report; the bytes behind the data in the last report are junk.
std::vector<TBytes> Frame(const TBytes& data) {
    // The payload is the 4-byte length followed by the data; reports are then cut from it 64 bytes
    // at a time.
    TBytes payload;
    payload.reserve(4 + data.size());
    // The length goes low byte first: a size of 1000 (0x3E8) gives 0xE8, 0x03, 0, 0.
    for (int shift = 0; shift < 32; shift += 8) {
        payload.push_back(uint8_t(data.size() >> shift));
    }
    payload.insert(payload.end(), data.begin(), data.end());
    std::vector<TBytes> reports;
    // This gives ceil((4 + n) / 64) reports. For 100 bytes the 104-byte payload makes 2 reports,
    // and the first carries 60 data bytes after the length.
    for (size_t at = 0; at < payload.size(); at += 64) {
        // Each report is one report-ID byte plus 64 payload bytes, prefilled with 0xEE so that the
        // unused tail of the last report is junk.
        TBytes report(65, 0xEE);
        report[0] = 0;
        const size_t take = std::min<size_t>(64, payload.size() - at);
        // Copying starts at index 1 so that report[0] stays the report ID.
        std::copy_n(payload.begin() + std::ptrdiff_t(at), take, report.begin() + 1);
        reports.push_back(report);
    }
    return reports;
}

// ASSERT_TRUE in a void helper returns only from Send, so the calling test goes on after a refused
// write, with the failure recorded.
void Send(IHidConnection& connection, const std::vector<TBytes>& reports) {
    for (const TBytes& report : reports) {
        ASSERT_TRUE(connection.Write(report.data(), report.size()));
    }
}

// Returns the info by value, so Open and the other backend calls get a copy rather than a
// reference into the device.
THidDeviceInfo InfoOf(const TVirtualHidDevice* device) {
    return device->Info();
}

// Waits, polling, until done() holds; false after a limit that only a failed test reaches.
bool WaitUntil(const std::function<bool()>& done) {
    // The 30-second limit is checked once per loop, after each failed poll; between polls the loop
    // sleeps 1 ms.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Every change is told, on the thread that made it; the controller folds them together.
TEST(TVirtualBackendTest, PluggingAndUnpluggingAreTold) {
    // notices counts the calls to the Start callback; they run on this thread, so a plain int is
    // enough.
    TVirtualHidBackend backend;
    int notices = 0;
    backend.Start([&] { ++notices; });

    // Paths are numbered from 1 in plug order, so the voice device is virtual:1 and the mouse is
    // virtual:2.
    TVirtualHidDevice* voice = backend.PlugVoiceDevice();
    TVirtualHidDevice* mouse = backend.Plug(0x046D, 0xC077, "Mouse");
    EXPECT_EQ(notices, 2);
    const std::vector<THidDeviceInfo> found = backend.Enumerate();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].Path, "virtual:1");
    EXPECT_EQ(found[0].VendorID, 0x04B4);
    EXPECT_EQ(found[0].ProductID, 0xF234);
    EXPECT_EQ(found[0].Product, "Virtual voice device");
    EXPECT_EQ(found[1].Path, "virtual:2");
    EXPECT_EQ(found[1].Product, "Mouse");
    EXPECT_TRUE(voice->IsVoiceDevice());
    EXPECT_FALSE(mouse->IsVoiceDevice());

    // Unplugging two devices in one call raises a single notice.
    backend.Unplug({voice, mouse});
    EXPECT_EQ(notices, 3) << "one pass for both";
    // Unplugging a device that has already left raises no notice.
    backend.Unplug(voice);
    EXPECT_EQ(notices, 3) << "nothing changed";
    EXPECT_TRUE(backend.Enumerate().empty());
    EXPECT_FALSE(voice->IsPluggedIn());
    // The object is still valid here because a backend keeps departed devices unless
    // SetKeepDeparted(false) is called.
    EXPECT_EQ(voice->Info().Path, "virtual:1") << "readable after unplugging";
}

TEST(TVirtualBackendTest, ReplugComesBackUnderANewPathWithItsSettings) {
    TVirtualHidBackend backend;
    // The fourth argument is the serial number that the replugged device must carry over.
    TVirtualHidDevice* first = backend.Plug(0x04B4, 0xF234, "Named", "SN-7");
    first->SetRefuseCheckOut(true);
    first->SetRefuseOpen(true);
    // Replug unplugs first and returns a new device object; the path counter moves on, so the new
    // path is virtual:2 rather than virtual:1.
    TVirtualHidDevice* again = backend.Replug(first);

    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, first);
    EXPECT_EQ(again->Info().Path, "virtual:2");
    EXPECT_EQ(again->Info().Product, "Named");
    EXPECT_EQ(again->Info().SerialNumber, "SN-7") << "the same device, so the same serial";
    EXPECT_FALSE(first->IsPluggedIn());
    EXPECT_TRUE(again->IsPluggedIn());
    // Both refusals carry over: check-out is refused and Open returns null.
    EXPECT_FALSE(backend.MayCheckOut(InfoOf(again)));
    EXPECT_EQ(backend.Open(InfoOf(again)), nullptr);

    TVirtualHidBackend other;
    // A backend that never plugged the device returns null instead of replugging it.
    EXPECT_EQ(other.Replug(again), nullptr);
}

// Whoever a change wakes sees a device that came back with its settings already: a program that
// began a transfer at once would otherwise write to a device without them.
TEST(TVirtualBackendTest, AReplugIsSeenOnlyWithItsSettings) {
    TVirtualHidBackend backend;
    TVirtualHidDevice* first = backend.PlugVoiceDevice("SN-1");
    first->SetRefuseCheckOut(true);
    std::vector<std::string> seen;
    // The callback reads the backend's state at the moment of the notice; Start is called after
    // the first plug, so only the replug raises a notice here.
    backend.Start([&] {
        for (const THidDeviceInfo& info : backend.Enumerate())
            seen.push_back(info.Path + (backend.MayCheckOut(info) ? " open" : " refused"));
    });
    ASSERT_NE(backend.Replug(first), nullptr);
    // A single entry also shows that Replug notifies once, and that virtual:1 is already gone when
    // it does.
    EXPECT_EQ(seen, std::vector<std::string>{"virtual:2 refused"});
}

TEST(TVirtualBackendTest, ConnectionsReadQueuedReportsUntilTheDeviceGoes) {
    TVirtualHidBackend backend;
    TVirtualHidDevice* device = backend.Plug(0x1234, 0x5678);
    auto connection = backend.Open(InfoOf(device));
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(device->OpenConnections(), 1);

    // Input reports queue in order; an empty report is queued like any other.
    device->PushInputReport({3, 1, 2, 3, 4});
    device->PushInputReport({});
    uint8_t buffer[3] = {};
    // Timeout 0: Read returns the number of bytes copied, here cut to 3 of the report's 5.
    EXPECT_EQ(connection->Read(buffer, sizeof buffer, 0), 3) << "cut to the buffer";
    EXPECT_EQ(TBytes(buffer, buffer + 3), (TBytes{3, 1, 2}));
    // This read gets the empty report, so the two bytes that did not fit into the buffer on the
    // previous read are not delivered later.
    EXPECT_EQ(connection->Read(buffer, sizeof buffer, 0), 0) << "an empty report is no report";

    backend.Unplug(device);
    // Once the device has left, the connection's reads return -1 and its writes fail.
    EXPECT_EQ(connection->Read(buffer, sizeof buffer, 0), -1);
    EXPECT_FALSE(connection->Write(buffer, sizeof buffer));
    EXPECT_EQ(backend.Open(InfoOf(device)), nullptr);
    connection.reset();
    // OpenConnections drops only when the connection object is destroyed, not when the device
    // leaves.
    EXPECT_EQ(device->OpenConnections(), 0);
}

// A backend told not to keep departed devices frees one once it has left and its last
// connection has closed, whichever way it left; a kept one stays readable.
TEST(TVirtualBackendTest, ADepartedDeviceIsFreedOnceItsLastConnectionCloses) {
    for (const bool fromWriter : {false, true}) {
        SCOPED_TRACE(fromWriter ? "unplugged by its writer" : "unplugged");
        TVirtualHidBackend backend;
        backend.SetKeepDeparted(false);
        TVirtualHidDevice* device = backend.PlugVoiceDevice();
        // weak_from_this works only if the device is owned by a shared_ptr; the weak pointer
        // watches it without keeping it alive.
        const std::weak_ptr<TVirtualHidDevice> watched = device->weak_from_this();
        auto connection = backend.Open(InfoOf(device));
        ASSERT_NE(connection, nullptr);
        if (fromWriter) {
            backend.UnplugFromWriter(device);
        } else {
            backend.Unplug(device);
        }
        EXPECT_TRUE(backend.Enumerate().empty());
        ASSERT_FALSE(watched.expired()) << "the open connection still holds it";
        EXPECT_FALSE(connection->Write(Frame({1}).front().data(), 65));
        connection.reset();
        EXPECT_TRUE(watched.expired());
    }
    // A backend left with its default setting keeps the departed device alive even with no
    // connection open.
    TVirtualHidBackend keeping;
    TVirtualHidDevice* kept = keeping.PlugVoiceDevice();
    const std::weak_ptr<TVirtualHidDevice> watched = kept->weak_from_this();
    keeping.Unplug(kept);
    EXPECT_FALSE(watched.expired());
    EXPECT_FALSE(kept->IsPluggedIn());
}

// The programs' devices that come and go: each leaves once a whole stream is in, and one like it
// arrives in its place under a new path, again and again; those that left are not kept.
TEST(TVirtualBackendTest, CyclingDevicesLeaveAfterEachStreamAndArriveAgain) {
    TBackendChoice choice;
    choice.VirtualDevices = 1;
    choice.VirtualSerials = {"LINE"};
    choice.CycleAfter = std::chrono::milliseconds(0);
    std::unique_ptr<IHidBackend> backend = MakeHidBackend(choice);
    // static_cast relies on MakeHidBackend returning a TVirtualHidBackend for a choice made only
    // of virtual devices.
    auto* virtualBackend = static_cast<TVirtualHidBackend*>(backend.get());
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        std::vector<THidDeviceInfo> attached;
        // Arrivals after the first come asynchronously, so the test polls until exactly one device
        // is listed and it is attached.
        ASSERT_TRUE(WaitUntil([&] {
            attached = backend->Enumerate();
            return attached.size() == 1 && virtualBackend->Attached(attached.front()) != nullptr;
        }));
        // Round n sees virtual:n, because each arrival takes the next path.
        EXPECT_EQ(attached.front().Path, std::string("virtual:").append(std::to_string(n)));
        EXPECT_EQ(attached.front().SerialNumber, "LINE");
        TVirtualHidDevice* device = virtualBackend->Attached(attached.front());
        const std::weak_ptr<TVirtualHidDevice> watched = device->weak_from_this();
        {
            auto connection = backend->Open(attached.front());
            ASSERT_NE(connection, nullptr);
            const std::vector<TBytes> reports = Frame(Counting(100));
            // Every report except the last one, so the stream is still short of its declared
            // length.
            Send(*connection, {reports.begin(), reports.end() - 1});
            EXPECT_TRUE(device->IsPluggedIn()) << "not before the stream is whole";
            // The last report completes the stream, and the device has left before this Write
            // returns.
            Send(*connection, {reports.back()});
            EXPECT_FALSE(device->IsPluggedIn());
        }
        // Closing the connection at the brace above drops the last hold the test has; the device
        // is polled for until it is released.
        ASSERT_TRUE(WaitUntil([&] { return watched.expired(); }));
    }
}

// Devices that arrive later (--plug-after) come on the backend's own thread, each told there.
TEST(TVirtualBackendTest, TimedArrivalsComeOnTheBackendsThread) {
    TBackendChoice choice;
    choice.VirtualDevices = 1;
    // PlugAfter lists two later arrivals in list order, due at 30 ms and 10 ms; serials are
    // assigned by position: A for the first device, B for the 30 ms arrival, C for the 10 ms
    // arrival.
    choice.PlugAfter = {std::chrono::milliseconds(30), std::chrono::milliseconds(10)};
    choice.VirtualSerials = {"A", "B", "C"};
    std::unique_ptr<IHidBackend> backend = MakeHidBackend(choice);
    std::atomic<int> offThread = 0;
    const std::thread::id mine = std::this_thread::get_id();
    backend->Start([&] {
        if (std::this_thread::get_id() != mine) {
            ++offThread;
        }
    });
    // Right after Start only the device made at once is listed.
    EXPECT_EQ(backend->Enumerate().size(), 1u);
    std::vector<THidDeviceInfo> found;
    ASSERT_TRUE(WaitUntil([&] {
        found = backend->Enumerate();
        return found.size() == 3;
    }));
    // The one due first is plugged first, but keeps the serial of its place in the list.
    EXPECT_EQ(found[1].Path, "virtual:2");
    EXPECT_EQ(found[1].SerialNumber, "C");
    EXPECT_EQ(found[2].SerialNumber, "B");
    // Only the two timed arrivals are counted; the first device was plugged before Start and
    // raised no notice here.
    EXPECT_EQ(offThread.load(), 2);
}

// A backend that goes with arrivals still due stops its thread: none of them comes after.
TEST(TVirtualBackendTest, PendingArrivalsGoWithTheBackend) {
    // notices outlives the backend, so a late notice would still be counted.
    std::atomic<int> notices = 0;
    {
        TBackendChoice choice;
        choice.VirtualDevices = 0;
        choice.PlugAfter = {std::chrono::milliseconds(50)};
        std::unique_ptr<IHidBackend> backend = MakeHidBackend(choice);
        backend->Start([&] { ++notices; });
    }
    // The sleep is twice the 50 ms delay, so a surviving arrival would have fired by the time
    // notices is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(notices.load(), 0);
}

// The parameter is the length of the data stream.
class TReassemblyTest : public ::testing::TestWithParam<size_t> {};

TEST_P(TReassemblyTest, VoiceDeviceRebuildsTheStream) {
    TVirtualHidBackend backend;
    TVirtualHidDevice* device = backend.PlugVoiceDevice();
    auto connection = backend.Open(InfoOf(device));
    ASSERT_NE(connection, nullptr);
    const TBytes data = Counting(GetParam(), 7);
    const std::vector<TBytes> reports = Frame(data);

    Send(*connection, reports);
    // Exactly one stream is rebuilt, and every written report is recorded unchanged, including its
    // junk tail.
    EXPECT_EQ(device->ReceivedStreams(), std::vector<TBytes>{data});
    EXPECT_EQ(device->Reports(), reports);
    EXPECT_FALSE(device->InStream());
}

// 60 fills the first report exactly and 61 spills one byte into a second; 124 fills two reports
// and 125 spills; 524284 plus the 4-byte length is exactly 8192 reports.
INSTANTIATE_TEST_SUITE_P(Lengths, TReassemblyTest,
                         ::testing::Values(1, 59, 60, 61, 124, 125, 1000, 524284));

TEST(TVirtualVoiceDeviceTest, HandsEveryCompleteStreamToTheSinkInOrder) {
    TVirtualHidBackend backend;
    std::vector<TBytes> sunk;
    // The sink sees streams from every voice device, in the order they are completed.
    backend.SetStreamSink([&sunk](const TBytes& data) { sunk.push_back(data); });
    TVirtualHidDevice* first = backend.PlugVoiceDevice();
    TVirtualHidDevice* second = backend.PlugVoiceDevice();
    TVirtualHidDevice* other = backend.Plug(0x04B4, 0x1234);
    auto toFirst = backend.Open(InfoOf(first));
    auto toSecond = backend.Open(InfoOf(second));
    auto toOther = backend.Open(InfoOf(other));
    const std::vector<TBytes> streams = {Counting(1000, 1), Counting(61, 2), Counting(300, 3)};

    Send(*toFirst, Frame(streams[0]));
    Send(*toOther, Frame(streams[1])); // not a voice device: nothing is rebuilt
    Send(*toSecond, Frame(streams[1]));
    Send(*toFirst, Frame(streams[2]));

    EXPECT_EQ(first->ReceivedStreams(), (std::vector<TBytes>{streams[0], streams[2]}));
    EXPECT_EQ(second->ReceivedStreams(), std::vector<TBytes>{streams[1]});
    EXPECT_TRUE(other->ReceivedStreams().empty());
    // The sink received streams[1] only once, from the second device, because the non-voice device
    // passes nothing on.
    EXPECT_EQ(sunk, streams);
}

TEST(TVirtualVoiceDeviceTest, UnpluggingDropsTheStreamInProgress) {
    TVirtualHidBackend backend;
    int sunk = 0;
    backend.SetStreamSink([&sunk](const TBytes&) { ++sunk; });
    TVirtualHidDevice* device = backend.PlugVoiceDevice();
    auto connection = backend.Open(InfoOf(device));
    const TBytes data = Counting(1000);
    const std::vector<TBytes> reports = Frame(data);

    // The first report carries 60 data bytes and each report after it 64, so after three reports
    // 60 + 2 * 64 = 188 bytes are held.
    Send(*connection, {reports[0], reports[1], reports[2]});
    EXPECT_TRUE(device->InStream());
    // The expected length comes from the 4-byte header in the first report.
    EXPECT_EQ(device->ExpectedLength(), 1000u);
    EXPECT_EQ(device->PartialStream(), TBytes(data.begin(), data.begin() + 60 + 2 * 64));

    backend.Unplug(device);
    EXPECT_FALSE(connection->Write(reports[3].data(), reports[3].size()));
    EXPECT_FALSE(device->InStream());
    EXPECT_EQ(device->ExpectedLength(), 0u);
    EXPECT_TRUE(device->PartialStream().empty());
    EXPECT_TRUE(device->ReceivedStreams().empty());
    EXPECT_EQ(sunk, 0);
    // Only the three accepted reports are recorded; the refused fourth is not.
    EXPECT_EQ(device->Reports().size(), 3u);
}

// A device loaded again and again (a long --watch) keeps the latest reports and streams only.
TEST(TVirtualVoiceDeviceTest, KeepsABoundedRecordOfALongRun) {
    TVirtualHidBackend backend;
    TVirtualHidDevice* device = backend.PlugVoiceDevice();
    auto connection = backend.Open(InfoOf(device));
    const size_t streams = TVirtualHidDevice::MaxKeptStreams + 3;
    std::vector<TBytes> sent;
    std::vector<TBytes> lastReports;
    size_t written = 0;
    for (size_t n = 0; n < streams; ++n) {
        // Each stream is 64 * 1600 + n bytes, which makes 1601 reports for small n; the start byte
        // n also makes each stream differ from the others.
        sent.push_back(Counting(64 * 1600 + n, uint8_t(n)));
        const std::vector<TBytes> reports = Frame(sent.back());
        Send(*connection, reports);
        written += reports.size();
        lastReports.insert(lastReports.end(), reports.begin(), reports.end());
    }
    // More reports than the record keeps must have been written, or the trimming would not be
    // tested.
    ASSERT_GT(written, TVirtualHidDevice::MaxKeptReports);
    // ReportsWritten counts every report written, even those that were trimmed from the record.
    EXPECT_EQ(device->ReportsWritten(), written);
    // The record holds the most recent MaxKeptReports reports, oldest first.
    EXPECT_EQ(
        device->Reports(),
        std::vector<TBytes>(lastReports.end() - std::ptrdiff_t(TVirtualHidDevice::MaxKeptReports),
                            lastReports.end()));
    EXPECT_EQ(device->ReceivedStreams(),
              std::vector<TBytes>(sent.end() - std::ptrdiff_t(TVirtualHidDevice::MaxKeptStreams),
                                  sent.end()));
}

// Virtual devices as the programs make them (--save-received) save what they receive as the
// emulator does: numbered past the files already there, so a second run never overwrites the
// first run's streams, and a stream that cannot be saved is still received, with a warning.
std::vector<std::string> FilesIn(const std::string& folder) {
    // Names are sorted so the comparison does not depend on the order the directory lists them in;
    // FromUtf8 and Utf8Path convert between the folder's text and filesystem paths.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FromUtf8(folder))) {
        names.push_back(Utf8Path(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(TVirtualVoiceDeviceTest, SavedStreamsNeverOverwriteAnEarlierRun) {
    TTempFolder dir;
    ASSERT_FALSE(dir.Path().empty());
    // Two backends in turn use the same folder; the second run's numbers must continue after the
    // first run's files.
    for (int run = 0; run < 2; ++run) {
        TBackendChoice choice;
        choice.VirtualDevices = 1;
        choice.SaveDirectory = FromUtf8(dir.Path());
        std::unique_ptr<IHidBackend> backend = MakeHidBackend(choice);
        // VirtualDevices is 1, so front() is the single voice device.
        const THidDeviceInfo info = backend->Enumerate().front();
        auto connection = backend->Open(info);
        Send(*connection, Frame(Counting(100, uint8_t(10 * run))));
        Send(*connection, Frame(Counting(70, uint8_t(10 * run + 5))));
    }
    EXPECT_EQ(FilesIn(dir.Path()),
              std::vector<std::string>({"received-1.adpcm", "received-2.adpcm", "received-3.adpcm",
                                        "received-4.adpcm"}));
    // The first run's streams start at bytes 0 and 5, the second run's at 10 and 15, so each file
    // can be matched to its run.
    EXPECT_EQ(TTempFolder::Read(dir.File("received-1.adpcm")), Counting(100, 0));
    EXPECT_EQ(TTempFolder::Read(dir.File("received-2.adpcm")), Counting(70, 5));
    EXPECT_EQ(TTempFolder::Read(dir.File("received-3.adpcm")), Counting(100, 10));
    EXPECT_EQ(TTempFolder::Read(dir.File("received-4.adpcm")), Counting(70, 15));
}

TEST(TVirtualVoiceDeviceTest, StreamThatCannotBeSavedIsWarnedAndStillReceived) {
    TTempFolder dir;
    ASSERT_FALSE(dir.Path().empty());
    TBackendChoice choice;
    choice.VirtualDevices = 1;
    choice.SaveDirectory = FromUtf8(dir.File("gone"));
    // The folder exists when the backend is made, so any failure to save comes only from its
    // removal below.
    ASSERT_TRUE(std::filesystem::create_directory(choice.SaveDirectory));
    std::unique_ptr<IHidBackend> backend = MakeHidBackend(choice);
    auto* virtualBackend = dynamic_cast<TVirtualHidBackend*>(backend.get());
    ASSERT_NE(virtualBackend, nullptr);
    const THidDeviceInfo info = backend->Enumerate().front();
    auto connection = backend->Open(info);
    // remove_all returns the number of entries it removed; zero would mean the folder was never
    // taken away.
    ASSERT_TRUE(std::filesystem::remove_all(choice.SaveDirectory) > 0); // taken away meanwhile
    const TBytes data = Counting(100);

    std::vector<std::string> warnings;
    // Only warnings on the Virtual topic are collected.
    SetHidLogSink([&](THidLogTopic topic, THidLogLevel level, const std::string& text) {
        if (topic == THidLogTopic::Virtual && level == THidLogLevel::Warning) {
            warnings.push_back(text);
        }
    });
    Send(*connection, Frame(data));
    // The sink is reset before warnings goes out of scope, so no later log message calls a lambda
    // that holds a dangling reference.
    SetHidLogSink({});

    // The stream is received even though saving it failed.
    EXPECT_EQ(virtualBackend->Attached(info)->ReceivedStreams(), std::vector<TBytes>{data});
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("received-1.adpcm"), std::string::npos) << warnings[0];
    // The system's reason, in its words.
#ifdef _WIN32
    EXPECT_NE(warnings[0].find("received-1.adpcm: Path not found"), std::string::npos)
        << warnings[0];
#else
    // The warning names the file and then gives the system's reason after a colon.
    EXPECT_NE(warnings[0].find("received-1.adpcm: No such file"), std::string::npos) << warnings[0];
#endif
}

} // namespace
