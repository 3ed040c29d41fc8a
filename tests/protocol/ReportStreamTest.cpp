#include "protocol/ReportStream.h"
#include "protocol/StreamAssembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Report = std::array<uint8_t, TReportStream::ReportSize>;

class ReportStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Parameterised test names hold a '/', which must not become a subfolder.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir = std::filesystem::temp_directory_path() /
              ("orvane-stream-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // A file whose byte k is a pattern of k that differs across report boundaries.
    std::string MakeFile(size_t size) {
        data.resize(size);
        for (size_t k = 0; k < size; ++k) {
            data[k] = uint8_t(k * 7 + k / 251);
        }
        const std::string path = (dir / "clip.adpcm").string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (size) {
            std::fwrite(data.data(), 1, size, f);
        }
        std::fclose(f);
        return path;
    }

    // Runs the sender's loop and keeps every report and every fill count.
    void Send(const std::string& path) {
        uint64_t size = 0;
        ASSERT_TRUE(TReportStream::Measure(path.c_str(), size));
        length = TReportStream::CappedLength(size);
        TReportStream stream;
        ASSERT_TRUE(stream.Open(path.c_str(), length));
        int n;
        while ((n = stream.Next()) > 0) {
            Report r;
            std::copy(stream.Report(), stream.Report() + r.size(), r.begin());
            reports.push_back(r);
            fills.push_back(n);
        }
        shortRead = stream.ShortRead();
    }

    std::filesystem::path dir;
    std::vector<uint8_t> data;
    std::vector<Report> reports;
    std::vector<int> fills;
    uint32_t length = 0;
    bool shortRead = false;
};

struct SizeCase {
    size_t size;
    size_t reports;
    uint32_t length;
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
    Send(MakeFile(c.size));
    ASSERT_EQ(reports.size(), c.reports);
    EXPECT_EQ(length, c.length);
    EXPECT_FALSE(shortRead);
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
    EXPECT_EQ(size_t(total), c.length + 4 + c.reports);
}

// A sender without files (the browser's) frames bytes in memory: the same reports, byte for byte,
// the reused buffer's tail included.
TEST_P(ReportStreamSizes, FramingFromMemoryEqualsFramingFromTheFile) {
    Send(MakeFile(GetParam().size));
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
    Send(MakeFile(1000));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ((std::array<int, 4>{reports[0][1], reports[0][2], reports[0][3], reports[0][4]}),
              (std::array<int, 4>{0xE8, 0x03, 0x00, 0x00}));
}

TEST_F(ReportStreamTest, CappedStreamAnnouncesTheCap) {
    Send(MakeFile(600000));
    ASSERT_EQ(reports.size(), 8192u);
    EXPECT_EQ((std::array<int, 4>{reports[0][1], reports[0][2], reports[0][3], reports[0][4]}),
              (std::array<int, 4>{0xFC, 0xFF, 0x07, 0x00}));
    // The last report ends exactly at file offset 524284.
    EXPECT_EQ(reports.back()[64], data[524283]);
}

TEST_F(ReportStreamTest, LastReportKeepsThePreviousReportsTail) {
    Send(MakeFile(61));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1][1], data[60]);
    EXPECT_TRUE(std::equal(reports[1].begin() + 2, reports[1].end(), reports[0].begin() + 2));
}

TEST_F(ReportStreamTest, MissingFileIsReported) {
    uint64_t size = 99;
    const std::string path = (dir / "absent.adpcm").string();
    EXPECT_FALSE(TReportStream::Measure(path.c_str(), size));
    EXPECT_EQ(size, 0u);
    TReportStream stream;
    EXPECT_FALSE(stream.Open(path.c_str(), 10));
    EXPECT_EQ(stream.Next(), 0);
}

TEST_F(ReportStreamTest, FileShorterThanAnnouncedEndsEarlyAndSaysSo) {
    const std::string path = MakeFile(100);
    TReportStream stream;
    ASSERT_TRUE(stream.Open(path.c_str(), 1000));
    int reportsSent = 0;
    while (stream.Next() > 0) {
        ++reportsSent;
    }
    EXPECT_EQ(reportsSent, 2);
    EXPECT_TRUE(stream.ShortRead());
}

TEST_F(ReportStreamTest, AssemblerRebuildsWhatWasSent) {
    Send(MakeFile(1000));
    TStreamAssembler assembler;
    std::vector<std::vector<uint8_t>> received;
    assembler.SetCompleteEvent([&](const std::vector<uint8_t>& d) { received.push_back(d); });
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
    Send(MakeFile(1000));
    TStreamAssembler assembler;
    int completed = 0;
    assembler.SetCompleteEvent([&](const std::vector<uint8_t>&) { ++completed; });
    for (size_t i = 0; i < 5; ++i) {
        assembler.Feed(reports[i].data() + 1, 64);
    }
    EXPECT_TRUE(assembler.InStream());
    EXPECT_EQ(assembler.ExpectedLength(), 1000u);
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
