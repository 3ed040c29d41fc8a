/*
 * Checks THidrawConnection's writes and reads by giving it one end of a SOCK_SEQPACKET socket
 * pair, while the test reads and writes the other end as the device. Writes must arrive whole, and
 * they must fail once the peer is closed or the descriptor cannot be written. Without report IDs,
 * a read must put a 0 before the report; with report IDs, it passes the report unchanged. Each
 * call must return one report, 0 when nothing came in time, and -1 for a gone device or a buffer
 * with no room. A last test echoes 500 reports through a device thread while another thread reads,
 * to show that Read and Write can run at once.
 */
#include "hid/hidraw/HidrawConnection.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {
// A connection over one end of a socket pair that keeps message boundaries, as a hidraw node
// keeps report boundaries; the test plays the device at the other end.
class TPairedConnection {
public:
    // Gives fds[0] to the connection, in the report-ID mode under test, and keeps fds[1] as the
    // device end. EXPECT_EQ is used because gtest's ASSERT macros only work in functions that
    // return void.
    explicit TPairedConnection(bool reportIds) {
        int fds[2];
        // SOCK_SEQPACKET delivers each write as one read, so one Send is exactly one report for
        // the connection.
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
        Connection = std::make_unique<THidrawConnection>(fds[0], reportIds);
        FDevice = fds[1];
    }
    ~TPairedConnection() { Unplug(); }

    // A short or failed write fails the test and returns from Send.
    void Send(const std::vector<uint8_t>& report) const {
        ASSERT_EQ(::write(FDevice, report.data(), report.size()), ssize_t(report.size()));
    }
    // 1024 bytes hold any report the connection writes here. When n is 0 or -1, after either end
    // has closed, the result is empty.
    std::vector<uint8_t> Receive() const {
        std::vector<uint8_t> report(1024);
        const ssize_t n = ::read(FDevice, report.data(), report.size());
        report.resize(n > 0 ? size_t(n) : 0);
        return report;
    }
    // Closing the device end is how these tests unplug. Setting -1 makes a second call, and the
    // destructor's call, do nothing.
    void Unplug() {
        if (FDevice >= 0) {
            ::close(FDevice);
            FDevice = -1;
        }
    }

    std::unique_ptr<THidrawConnection> Connection;

private:
    int FDevice = -1;
};

// Consecutive bytes starting at first, wrapping past 255: Report(1, 64) is 1, 2, ..., 64.
std::vector<uint8_t> Report(uint8_t first, size_t size) {
    std::vector<uint8_t> report(size);
    std::iota(report.begin(), report.end(), first);
    return report;
}

// Without report IDs the leading 0 goes out as it is: all 65 bytes, zero first, reach the device
// end.
TEST(HidrawConnectionTest, WriteHandsOverTheWholeReport) {
    TPairedConnection pair(false);
    std::vector<uint8_t> report = Report(7, 65);
    report[0] = 0;
    EXPECT_TRUE(pair.Connection->Write(report.data(), report.size()));
    EXPECT_EQ(pair.Receive(), report);
}

// Writing to a socket whose peer is closed raises SIGPIPE; HidrawTestMain ignores it, so Write can
// return false instead.
TEST(HidrawConnectionTest, WriteFailsOnceTheDeviceHasGone) {
    TPairedConnection pair(false);
    pair.Unplug();
    const std::vector<uint8_t> report(65, 0);
    EXPECT_FALSE(pair.Connection->Write(report.data(), report.size()));
}

// The write end is closed at once and only the read end is handed over, so the descriptor itself
// refuses the write.
TEST(HidrawConnectionTest, WriteFailsOnADescriptorThatCannotBeWritten) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[1]);
    THidrawConnection connection(fds[0], false); // the reading end only
    const std::vector<uint8_t> report(65, 0);
    EXPECT_FALSE(connection.Write(report.data(), report.size()));
}

struct TReadCase {
    const char* Name;
    bool ReportIds;
    std::vector<uint8_t> Sent;
    size_t BufferSize;
    std::vector<uint8_t> Expected; // what Read puts in the buffer; its size is the result
};

// Makes gtest name a failing case by Name instead of dumping its byte vectors.
void PrintTo(const TReadCase& c, std::ostream* os) {
    *os << c.Name;
}

class HidrawConnectionReadTest : public ::testing::TestWithParam<TReadCase> {};

TEST_P(HidrawConnectionReadTest, PutsTheReportIdInFront) {
    const TReadCase& c = GetParam();
    TPairedConnection pair(c.ReportIds);
    pair.Send(c.Sent);
    // 0xEE marks the bytes Read has not written.
    std::vector<uint8_t> buffer(c.BufferSize, 0xEE);
    // Timeout 0 is enough: the report was sent before the call, so it is already queued.
    const int n = pair.Connection->Read(buffer.data(), buffer.size(), 0);
    // Asserted first, so the slice below never uses a negative or oversized n.
    ASSERT_EQ(n, int(c.Expected.size()));
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + n), c.Expected);
}

std::vector<uint8_t> Prefixed(uint8_t id, std::vector<uint8_t> report) {
    report.insert(report.begin(), id);
    return report;
}

// Without IDs, Read puts a 0 before the report. 64 bytes sent give 65, and {9, 8, 7} gives {0, 9,
// 8, 7}, result 4. A 5-byte buffer gets the 0 and the first four bytes; the rest is lost. With IDs
// the report comes back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, HidrawConnectionReadTest,
    ::testing::Values(TReadCase{"NoIdsFullReport", false, Report(1, 64), 65,
                                Prefixed(0, Report(1, 64))},
                      TReadCase{"NoIdsShortReport", false, {9, 8, 7}, 65, {0, 9, 8, 7}},
                      TReadCase{"NoIdsBufferTooSmall", false, Report(1, 64), 5, {0, 1, 2, 3, 4}},
                      TReadCase{"IdsUnchanged", true, {5, 1, 2, 3}, 65, {5, 1, 2, 3}},
                      TReadCase{"IdsFullReport", true, Prefixed(2, Report(1, 64)), 65,
                                Prefixed(2, Report(1, 64))}),
    [](const ::testing::TestParamInfo<TReadCase>& info) { return info.param.Name; });

// Two queued reports come back from two calls: 3 is the 0 prefix plus {1, 1}, and 4 is the prefix
// plus {2, 2, 2}.
TEST(HidrawConnectionTest, ReadReturnsEachReportSeparately) {
    TPairedConnection pair(false);
    pair.Send({1, 1});
    pair.Send({2, 2, 2});
    std::array<uint8_t, 65> buffer{};
    EXPECT_EQ(pair.Connection->Read(buffer.data(), buffer.size(), 0), 3);
    EXPECT_EQ(buffer[1], 1);
    EXPECT_EQ(pair.Connection->Read(buffer.data(), buffer.size(), 0), 4);
    EXPECT_EQ(buffer[1], 2);
}

TEST(HidrawConnectionTest, ReadWithNothingQueuedTimesOut) {
    TPairedConnection pair(false);
    std::array<uint8_t, 65> buffer{};
    // An empty queue with timeout 0 gives 0, which is kept apart from the -1 of a failure.
    EXPECT_EQ(pair.Connection->Read(buffer.data(), buffer.size(), 0), 0);
}

TEST(HidrawConnectionTest, ReadReportsADeviceThatHasGone) {
    for (const bool reportIds : {false, true}) {
        TPairedConnection pair(reportIds);
        pair.Unplug();
        std::array<uint8_t, 65> buffer{};
        // The closed peer gives -1 in both modes within the 1000 ms timeout; the streamed flag
        // names the failing mode.
        EXPECT_EQ(pair.Connection->Read(buffer.data(), buffer.size(), 1000), -1) << reportIds;
    }
}

TEST(HidrawConnectionTest, ReadRefusesABufferWithNoRoomForAReport) {
    struct TCase {
        bool ReportIds;
        size_t Size;
    };
    // Sizes 0 and 1 without IDs (1 fits only the prefix 0) and size 0 with IDs must all give -1
    // and leave the buffer untouched.
    for (const TCase c : {TCase{false, 0}, TCase{false, 1}, TCase{true, 0}}) {
        TPairedConnection pair(c.ReportIds);
        pair.Send({1, 2});
        uint8_t buffer[1] = {0xEE};
        EXPECT_EQ(pair.Connection->Read(buffer, c.Size, 0), -1) << c.ReportIds << " " << c.Size;
        EXPECT_EQ(buffer[0], 0xEE);
    }
}

// The device layer reads on its reader thread while the main thread writes.
TEST(HidrawConnectionTest, ReadsAndWritesRunOnTwoThreadsAtOnce) {
    TPairedConnection pair(false);
    constexpr int Count = 500;
    std::thread device([&pair] {
        for (int i = 0; i < Count; ++i) {
            const std::vector<uint8_t> report = pair.Receive();
            // A failed ASSERT ends only this thread's lambda; the reader then times out and the
            // final comparison fails.
            ASSERT_EQ(report.size(), 65u);
            // Drops the leading 0 so the echo is a 64-byte report, which the connection prefixes
            // again, giving 65 bytes with the index in bytes 1 and 2.
            pair.Send(std::vector<uint8_t>(report.begin() + 1, report.end())); // echo
        }
    });
    std::vector<int> echoed;
    std::thread reader([&pair, &echoed] {
        std::array<uint8_t, 65> buffer{};
        while (echoed.size() < size_t(Count)) {
            // 5000 ms bounds each wait, so a stalled device cannot hang the test.
            const int n = pair.Connection->Read(buffer.data(), buffer.size(), 5000);
            if (n <= 0) {
                return; // gone, or no echo for seconds: the check below fails
            }
            if (n == 65) {
                // << binds tighter than |, so this is the low byte plus the high byte times 256;
                // 500 reports need both bytes.
                echoed.push_back(buffer[1] | buffer[2] << 8);
            }
        }
    });
    // The main thread writes while the reader thread blocks in Read on the same connection.
    for (int i = 0; i < Count; ++i) {
        std::array<uint8_t, 65> report{};
        report[1] = uint8_t(i);
        report[2] = uint8_t(i >> 8);
        EXPECT_TRUE(pair.Connection->Write(report.data(), report.size()));
    }
    // The device thread ends after 500 echoes; the reader ends after counting them or on a
    // timeout.
    device.join();
    reader.join();
    std::vector<int> expected(Count);
    std::iota(expected.begin(), expected.end(), 0);
    // Equal to 0..499 means no echo was lost or duplicated and the order was kept.
    EXPECT_EQ(echoed, expected);
}
} // namespace
