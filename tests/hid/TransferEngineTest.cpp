/*
 * Tests TTransferEngine, which sends a prepared TStreamPlan as fixed-size reports through a writer
 * callback and reports progress after each one. TReceiver plays the device: it checks each
 * report's size and ID byte, feeds the rest to a TStreamAssembler and keeps each completed stream.
 * The size cases check the cap on the announced length, the report count and the progress totals.
 * The other tests cover a stop check, a failed write, an unprepared plan, two engines sharing one
 * plan, and the rule that each Open allows a single Run.
 */
#include "hid/TransferEngine.h"
#include "protocol/StreamAssembler.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<uint8_t>;

// Fills with k * 13 plus k / 253, taken mod 256, so the sequence does not simply repeat every 256
// bytes. For example, byte 1 is 13 and byte 253 is 3289 + 1 = 3290, which is 218.
TBytes Pattern(size_t size) {
    TBytes data(size);
    for (size_t k = 0; k < size; ++k) {
        data[k] = uint8_t(k * 13 + k / 253);
    }
    return data;
}

// A device that rebuilds what it is sent, and can fail from a given report on.
struct TReceiver {
    TStreamAssembler Assembler;
    std::vector<TBytes> Streams;
    size_t Written = 0;
    // SIZE_MAX, so by default no report fails.
    size_t FailFrom = SIZE_MAX; // index of the first report that fails

    TReceiver() {
        Assembler.SetCompleteEvent([this](const TBytes& data) { Streams.push_back(data); });
    }
    TTransferEngine::TReportWriter Writer() {
        // Checks that each report is VoiceReportSize long with ID byte 0. Refuses at FailFrom
        // without counting; otherwise counts the report and feeds the bytes after the ID to the
        // assembler.
        return [this](const uint8_t* report, size_t size) {
            EXPECT_EQ(size, VoiceReportSize);
            EXPECT_EQ(report[0], 0);
            // Written counts accepted reports, so FailFrom = 3 accepts reports 0, 1 and 2 and
            // refuses the fourth.
            if (Written == FailFrom) {
                return false;
            }
            ++Written;
            Assembler.Feed(report + 1, size - 1);
            return true;
        };
    }
};

// FileSize is the data handed to the plan, Length is what the stream announces after the cap, and
// Reports is the expected report count.
struct TSentCase {
    size_t FileSize;
    uint32_t Length;
    uint32_t Reports;
};

// Names the case in test lists and failures.
void PrintTo(const TSentCase& c, std::ostream* out) {
    *out << c.FileSize << " bytes: " << c.Reports << " reports announcing " << c.Length;
}

class TransferEngineSizes : public ::testing::TestWithParam<TSentCase> {};

// The device receives exactly the output's first L bytes in ceil((L + 4) / 64) reports, and the
// progress adds up to the whole stream.
TEST_P(TransferEngineSizes, DeviceReceivesTheFileUpToTheCap) {
    const TSentCase c = GetParam();
    const TBytes data = Pattern(c.FileSize);
    TTransferEngine engine(MakeStreamPlan("clip.adpcm", data.size(), data));
    EXPECT_EQ(engine.FileSize(), c.FileSize);
    EXPECT_EQ(engine.Length(), c.Length);
    EXPECT_EQ(engine.Truncated(), c.FileSize > c.Length);
    ASSERT_TRUE(engine.Open());

    TReceiver device;
    std::vector<TTransferEngine::TProgress> seen;
    // An empty stop check means the run is never asked to stop.
    const auto result = engine.Run({}, device.Writer(),
                                   [&](const TTransferEngine::TProgress& p) { seen.push_back(p); });
    EXPECT_EQ(result, TTransferResult::Completed);
    ASSERT_EQ(device.Streams.size(), 1u);
    EXPECT_EQ(device.Streams[0], TBytes(data.begin(), data.begin() + c.Length));
    // Progress fires once per report. For example, L = 61 gives (61 + 4) / 64, rounded up to 2,
    // while L = 60 gives exactly 1.
    ASSERT_EQ(seen.size(), c.Reports);
    EXPECT_EQ(device.Written, c.Reports);
    uint64_t reportBytes = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].Reports, i + 1);
        reportBytes += uint64_t(seen[i].ReportBytes);
    }
    EXPECT_EQ(seen.back().StreamBytes, uint64_t(c.Length) + 4);
    // Each report's ReportBytes includes its ID byte, so the sum is the stream's L + 4 plus one
    // per report.
    EXPECT_EQ(reportBytes, uint64_t(c.Length) + 4 + c.Reports); // one ID byte per report
}

// Covers the smallest file, the one-report boundary at 60 and 61 bytes, and the cap: 524284 bytes
// give (524284 + 4) / 64 = 8192 reports, and larger files are cut to that length.
INSTANTIATE_TEST_SUITE_P(Sizes, TransferEngineSizes,
                         ::testing::Values(TSentCase{1, 1, 1}, TSentCase{60, 60, 1},
                                           TSentCase{61, 61, 2}, TSentCase{524284, 524284, 8192},
                                           TSentCase{524285, 524284, 8192},
                                           TSentCase{600000, 524284, 8192}),
                         [](const ::testing::TestParamInfo<TSentCase>& info) {
                             return "file_of_" + std::to_string(info.param.FileSize) + "_bytes";
                         });

class TransferEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // (1000 + 4) / 64 is 15.7, rounded up.
        plan = MakeStreamPlan("clip.adpcm", 1000, Pattern(1000)); // 16 reports
        engine = std::make_unique<TTransferEngine>(plan);
    }

    TStreamPlan plan;
    std::unique_ptr<TTransferEngine> engine;
    TReceiver device;
};

TEST_F(TransferEngineTest, StopCheckEndsTheTransferBeforeTheNextReport) {
    ASSERT_TRUE(engine->Open());
    int asked = 0;
    // The stop check is asked before each report and says stop on its sixth asking, so five
    // reports go out.
    const auto stop = [&] { return ++asked == 6; };
    EXPECT_EQ(engine->Run(stop, device.Writer(), {}), TTransferResult::Stopped);
    EXPECT_EQ(device.Written, 5u);
    // The assembler is still inside a stream that never completes, so no stream is recorded.
    EXPECT_TRUE(device.Assembler.InStream());
    EXPECT_TRUE(device.Streams.empty());
}

TEST_F(TransferEngineTest, FailedWriteEndsTheTransferWithoutProgress) {
    ASSERT_TRUE(engine->Open());
    device.FailFrom = 3;
    uint32_t lastReports = 0;
    const auto progress = [&](const TTransferEngine::TProgress& p) { lastReports = p.Reports; };
    // The fourth write is refused, so progress reaches three reports and is not called for the
    // failed one.
    EXPECT_EQ(engine->Run({}, device.Writer(), progress), TTransferResult::WriteFailed);
    EXPECT_EQ(device.Written, 3u);
    EXPECT_EQ(lastReports, 3u);
}

// A plan that was never prepared carries nothing, and nothing is sent.
TEST_F(TransferEngineTest, UnpreparedPlanSendsNothing) {
    // A default TStreamPlan; Open fails on it and Run returns NotPrepared without calling the
    // writer.
    TTransferEngine unprepared{TStreamPlan{}};
    EXPECT_FALSE(unprepared.Open());
    EXPECT_EQ(unprepared.Run({}, device.Writer(), {}), TTransferResult::NotPrepared);
    EXPECT_EQ(device.Written, 0u);
}

// Every engine of one plan sends the same bytes, one after another or side by side.
TEST_F(TransferEngineTest, EnginesOfOnePlanSendTheSameStream) {
    TTransferEngine second(plan);
    TReceiver other;
    ASSERT_TRUE(engine->Open());
    // Both engines are opened before either runs, so one engine's run cannot disturb the other's
    // data.
    ASSERT_TRUE(second.Open());
    EXPECT_EQ(engine->Run({}, device.Writer(), {}), TTransferResult::Completed);
    EXPECT_EQ(second.Run({}, other.Writer(), {}), TTransferResult::Completed);
    ASSERT_EQ(device.Streams.size(), 1u);
    ASSERT_EQ(other.Streams.size(), 1u);
    EXPECT_EQ(device.Streams[0], Pattern(1000));
    EXPECT_EQ(other.Streams[0], Pattern(1000));
}

// A second run needs a second Open: an engine never sends a stream twice by accident.
TEST_F(TransferEngineTest, RunsOncePerOpen) {
    ASSERT_TRUE(engine->Open());
    EXPECT_EQ(engine->Run({}, device.Writer(), {}), TTransferResult::Completed);
    // Without a new Open the second Run sends nothing and returns NotPrepared.
    EXPECT_EQ(engine->Run({}, device.Writer(), {}), TTransferResult::NotPrepared);
    ASSERT_TRUE(engine->Open());
    EXPECT_EQ(engine->Run({}, device.Writer(), {}), TTransferResult::Completed);
    EXPECT_EQ(device.Streams.size(), 2u);
}

} // namespace
