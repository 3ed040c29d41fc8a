/*
 * Checks how the stream frames a byte buffer into fixed-size reports, and how the assembler
 * rebuilds the buffer from those reports. The fixture's Send runs the sender's loop and keeps a
 * copy of each report and its fill count. The tests then reread the length and data from the
 * copied reports, compare them with FrameReports, the stream plan and the assembler, and check the
 * cap. Each report is a zero report ID followed by 64 payload bytes; the first payload starts with
 * a 4-byte little-endian length, then the data.
 */
#include "protocol/ReportStream.h"
#include "protocol/StreamAssembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace {

using Report = std::array<uint8_t, TReportStream::ReportSize>;

class ReportStreamTest : public ::testing::Test {
protected:
    // Bytes whose byte k is a pattern of k that differs across report boundaries.
    const std::vector<uint8_t>& MakeData(size_t size) {
        data.resize(size);
        for (size_t k = 0; k < size; ++k) {
            // k * 7 repeats every 256 bytes, so the added k / 251 term makes the pattern differ
            // from one report to the next. The buffer lives in the member `data`, so later checks
            // can compare against it.
            data[k] = uint8_t(k * 7 + k / 251);
        }
        return data;
    }

    // Runs the sender's loop and keeps every report and every fill count.
    void Send(std::span<const uint8_t> bytes) {
        TReportStream stream;
        stream.Open(bytes);
        length = stream.Length();
        // Next returns the number of bytes it filled, report ID included, and returns 0 once the
        // stream is done. Report() points at a buffer that is reused from one report to the next,
        // so each report is copied out before the next call.
        int n;
        while ((n = stream.Next()) > 0) {
            Report r;
            // The whole report is copied, not just the filled bytes, so the stale tail left over
            // from the previous report stays visible to the tail tests.
            std::copy(stream.Report(), stream.Report() + r.size(), r.begin());
            reports.push_back(r);
            fills.push_back(n);
        }
    }

    std::vector<uint8_t> data;
    std::vector<Report> reports;
    std::vector<int> fills;
    uint32_t length = 0;
};

struct SizeCase {
    size_t size;
    size_t reports;
    uint32_t length;
    // Worked from the first report's 60 data bytes plus 64 per later report: 1000 bytes is 60 + 14
    // × 64 + 44, so 16 reports, and the last fills 1 + 44 = 45.
    int lastFill; // bytes filled in the last report, report ID included
};

// Names the case in test lists and failures.
void PrintTo(const SizeCase& c, std::ostream* out) {
    *out << c.size << " bytes: " << c.reports << " reports announcing " << c.length;
}

class ReportStreamSizes : public ReportStreamTest,
                          public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ReportStreamSizes, FramesLengthAndDataInOrder) {
    const SizeCase c = GetParam();
    Send(MakeData(c.size));
    ASSERT_EQ(reports.size(), c.reports);
    EXPECT_EQ(length, c.length);
    if (reports.empty()) {
        return;
    }
    EXPECT_EQ(fills.back(), c.lastFill);
    std::vector<uint8_t> payload;
    for (const Report& r : reports) {
        EXPECT_EQ(r[0], 0) << "report ID";
        payload.insert(payload.end(), r.begin() + 1, r.end());
    }
    const uint32_t announced =
        payload[0] | payload[1] << 8 | payload[2] << 16 | uint32_t(payload[3]) << 24;
    EXPECT_EQ(announced, c.length);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + c.length, payload.begin() + 4));
    // The fills add up to L + 4 payload bytes plus one report ID byte per report.
    int total = 0;
    for (int n : fills) {
        total += n;
    }
    // For 1000 bytes: 1000 + 4 + 16 = 1020.
    EXPECT_EQ(size_t(total), c.length + 4 + c.reports);
}

// The browser's sender takes every report at once: the same reports, byte for byte, the reused
// buffer's tail included.
TEST_P(ReportStreamSizes, FrameReportsJoinsTheReportsOneByOne) {
    Send(MakeData(GetParam().size));
    const std::vector<uint8_t> framed = FrameReports(data);
    ASSERT_EQ(framed.size(), reports.size() * TReportStream::ReportSize);
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_TRUE(std::equal(reports[i].begin(), reports[i].end(),
                               framed.begin() + std::ptrdiff_t(i * TReportStream::ReportSize)))
            << "report " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReportStreamSizes,
                         ::testing::Values(SizeCase{0, 0, 0, 0}, SizeCase{1, 1, 1, 6},
                                           SizeCase{60, 1, 60, 65}, SizeCase{61, 2, 61, 2},
                                           SizeCase{100, 2, 100, 41}, SizeCase{1000, 16, 1000, 45},
                                           SizeCase{524284, 8192, 524284, 65},
                                           SizeCase{524300, 8192, 524284, 65}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                             return "file_of_" + std::to_string(info.param.size) + "_bytes";
                         });

TEST_F(ReportStreamTest, LengthBytesAreLittleEndian) {
    Send(MakeData(1000));
    ASSERT_FALSE(reports.empty());
    // 1000 is 0x3E8, sent low byte first.
    EXPECT_EQ((std::array<int, 4>{reports[0][1], reports[0][2], reports[0][3], reports[0][4]}),
              (std::array<int, 4>{0xE8, 0x03, 0x00, 0x00}));
}

TEST_F(ReportStreamTest, CappedStreamAnnouncesTheCap) {
    Send(MakeData(600000));
    ASSERT_EQ(reports.size(), 8192u);
    // 524284 is 0x7FFFC, so a 600000-byte file announces the cap, not its own size.
    EXPECT_EQ((std::array<int, 4>{reports[0][1], reports[0][2], reports[0][3], reports[0][4]}),
              (std::array<int, 4>{0xFC, 0xFF, 0x07, 0x00}));
    // The last report ends exactly at file offset 524284.
    EXPECT_EQ(reports.back()[64], data[524283]);
}

TEST_F(ReportStreamTest, LastReportKeepsThePreviousReportsTail) {
    Send(MakeData(61));
    ASSERT_EQ(reports.size(), 2u);
    // With 61 bytes, the second report carries only data[60]. Bytes 2 to 64 still hold the first
    // report's data, because the buffer is not cleared between reports.
    EXPECT_EQ(reports[1][1], data[60]);
    EXPECT_TRUE(std::equal(reports[1].begin() + 2, reports[1].end(), reports[0].begin() + 2));
}

// A plan keeps what one stream carries of an output and knows the whole output's size.
TEST_F(ReportStreamTest, PlanKeepsTheStreamsBytesOfTheOutput) {
    struct {
        uint64_t FileSize;
        size_t Head;
        uint32_t Length;
    } cases[] = {{0, 0, 0},
                 {1000, 1000, 1000},
                 {524284, 524284, 524284},
                 {600000, 524284, 524284},
                 {600000, 600000, 524284}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.FileSize);
        // Head is the part of the file that was read. For a 600000-byte file, a head of 524284 and
        // a head of 600000 must give the same 524284-byte plan, with Truncated set and FileSize
        // kept at 600000.
        const TStreamPlan plan = MakeStreamPlan("clip.adpcm", c.FileSize, MakeData(c.Head));
        EXPECT_EQ(plan.Length, c.Length);
        EXPECT_EQ(plan.FileSize, c.FileSize);
        EXPECT_EQ(plan.Truncated(), c.FileSize > c.Length);
        EXPECT_EQ(plan.StreamSize(), uint64_t(c.Length) + 4);
        ASSERT_EQ(plan.Bytes().size(), c.Length);
        EXPECT_TRUE(std::equal(plan.Bytes().begin(), plan.Bytes().end(), data.begin()));
    }
}

TEST_F(ReportStreamTest, AssemblerRebuildsWhatWasSent) {
    Send(MakeData(1000));
    TStreamAssembler assembler;
    std::vector<std::vector<uint8_t>> received;
    assembler.SetCompleteEvent([&](const std::vector<uint8_t>& d) { received.push_back(d); });
    // The same reports are fed twice. The complete event must fire only on the last report of each
    // pass, and the second stream must start fresh after the first has completed.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(received.size(), size_t(pass)) << "complete before report " << i;
            assembler.Feed(reports[i].data() + 1, 64);
        }
    }
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], data);
    EXPECT_EQ(received[1], data);
    EXPECT_EQ(assembler.CompletedStreams(), 2u);
    EXPECT_FALSE(assembler.InStream());
}

TEST_F(ReportStreamTest, AssemblerDropsAnAbortedStream) {
    Send(MakeData(1000));
    TStreamAssembler assembler;
    int completed = 0;
    assembler.SetCompleteEvent([&](const std::vector<uint8_t>&) { ++completed; });
    for (size_t i = 0; i < 5; ++i) {
        assembler.Feed(reports[i].data() + 1, 64);
    }
    EXPECT_TRUE(assembler.InStream());
    EXPECT_EQ(assembler.ExpectedLength(), 1000u);
    // After five reports the assembler holds the first report's 60 data bytes plus four reports of
    // 64, and none of the 4 length bytes.
    EXPECT_EQ(assembler.Data().size(), 60u + 4 * 64);
    EXPECT_TRUE(assembler.Abort());
    // The next stream starts afresh with its own length.
    for (const Report& r : reports) {
        assembler.Feed(r.data() + 1, 64);
    }
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(assembler.Data(), data);
}

} // namespace
