/*
 * Drives TVoiceEmulator through a recording channel that stands in for the kernel's uhid device.
 * Create sends the device description, and Handle takes each kernel event and returns whether to
 * continue, to leave or that it failed. Complete streams go to a TStreamSaver in a temp folder.
 * Streams arrive as 65-byte output reports with ID 0, and the first four payload bytes give the
 * stream length, low byte first. Tests check the events the channel recorded, the saved files and
 * the Info and Errors text.
 */
#include "emulator/VoiceEmulator.h"
#include "emulator/ReportDescriptor.h"
#include "tests/emulator/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

namespace {

// Records what the emulator asks of the kernel; can be told to refuse.
class TRecordingChannel : public IUhidChannel {
public:
    // When Refuse is set, the send fails with "refused" and nothing is recorded; otherwise each
    // event is kept for the test to inspect.
    bool Send(const uhid_event& event, std::string& error) override {
        if (Refuse) {
            error = "refused";
            return false;
        }
        Sent.push_back(event);
        return true;
    }
    std::vector<uhid_event> Sent;
    bool Refuse = false;
};

using TReport = std::array<uint8_t, 65>;

// The reports a sender makes of `data`: ID 0, the length first, junk behind the data.
std::vector<TReport> MakeReports(const std::vector<uint8_t>& data) {
    // The payload is the 4 length bytes followed by the data. Byte i holds bits 8i and up of the
    // length, so 200 becomes C8 00 00 00.
    std::vector<uint8_t> payload(4 + data.size());
    for (size_t i = 0; i < 4; ++i) {
        payload[i] = uint8_t(data.size() >> (8 * i));
    }
    std::copy(data.begin(), data.end(), payload.begin() + 4);
    std::vector<TReport> reports;
    // Each report carries 64 payload bytes after its ID byte. For 200 bytes the payload is 204, so
    // reports start at 0, 64, 128 and 192, and the last one holds 12 bytes.
    for (size_t at = 0; at < payload.size(); at += 64) {
        TReport report;
        // The 0xEE filler behind the data means the emulator must go by the length, not by
        // trailing zeros, to know where a stream ends.
        report.fill(0xEE);
        report[0] = 0;
        const size_t take = std::min<size_t>(64, payload.size() - at);
        std::memcpy(report.data() + 1, payload.data() + at, take);
        reports.push_back(report);
    }
    return reports;
}

// Bytes depend on their position and on the seed, so shifted, swapped or truncated data shows up.
// The i >> 8 term keeps the pattern from repeating every 256 bytes.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) {
        data[i] = uint8_t(seed + i * 7 + (i >> 8));
    }
    return data;
}

// Wraps the given bytes as a kernel output event. memcpy copies size bytes, so size must fit the
// event's data buffer; callers pass 64 or 65.
uhid_event Output(const uint8_t* bytes, size_t size) {
    uhid_event event{};
    event.type = UHID_OUTPUT;
    std::memcpy(event.u.output.data, bytes, size);
    event.u.output.size = uint16_t(size);
    event.u.output.rtype = UHID_OUTPUT_REPORT;
    return event;
}

// An event with only its type set and every other field zero.
uhid_event Simple(uint32_t type) {
    uhid_event event{};
    event.type = type;
    return event;
}

class VoiceEmulatorTest : public ::testing::Test {
protected:
    // Name and serial are set before any test body calls Create; the create event must carry them.
    void SetUp() override {
        ASSERT_FALSE(Folder.Path().empty());
        Options.Folder = Folder.Path();
        Options.Name = "Desk device";
        Options.Serial = "SN-7";
    }
    TVoiceEmulator::EResult Send(const TReport& report) {
        return Emulator.Handle(Output(report.data(), report.size()));
    }
    // An ASSERT inside this helper returns only from the helper, so the test keeps running after a
    // failed report.
    void SendAll(const std::vector<TReport>& reports) {
        for (const TReport& report : reports) {
            ASSERT_EQ(Send(report), TVoiceEmulator::EResult::Continue);
        }
    }

    // Members are built in declaration order, so Folder, Channel and the streams exist before the
    // saver and emulator that are given them.
    TTempFolder Folder;
    TEmulatorOptions Options;
    TRecordingChannel Channel;
    std::ostringstream Info;
    std::ostringstream Errors;
    // false means no decoded wav is written beside the stream.
    TStreamSaver Saver{Folder.Path(), false};
    TVoiceEmulator Emulator{Channel, Saver, Options, Info, Errors};
};

TEST_F(VoiceEmulatorTest, CreatesAUsbVoiceDeviceWithItsDescriptor) {
    // Present becomes true at Create, but Started only follows UHID_START and UHID_STOP.
    ASSERT_TRUE(Emulator.Create());
    ASSERT_EQ(Channel.Sent.size(), 1u);
    const uhid_create2_req& create = Channel.Sent[0].u.create2;
    EXPECT_EQ(Channel.Sent[0].type, uint32_t(UHID_CREATE2));
    EXPECT_EQ(create.bus, BUS_USB);
    // These are the vendor and product IDs the emulator must announce to the kernel.
    EXPECT_EQ(create.vendor, 0x04B4u);
    EXPECT_EQ(create.product, 0xF234u);
    ASSERT_EQ(create.rd_size, VoiceReportDescriptor.size());
    EXPECT_EQ(std::memcmp(create.rd_data, VoiceReportDescriptor.data(), create.rd_size), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(create.name), "Desk device");
    EXPECT_STREQ(reinterpret_cast<const char*>(create.uniq), "SN-7");
    EXPECT_TRUE(Emulator.Present());
    EXPECT_FALSE(Emulator.Started());
    Emulator.Handle(Simple(UHID_START));
    EXPECT_TRUE(Emulator.Started());
    Emulator.Handle(Simple(UHID_STOP));
    EXPECT_FALSE(Emulator.Started());
}

TEST_F(VoiceEmulatorTest, SavesEachCompleteStreamAsItsData) {
    ASSERT_TRUE(Emulator.Create());
    const std::vector<uint8_t> first = Pattern(200, 1); // 60 + 64 + 64 + 12 bytes
    const std::vector<uint8_t> second = Pattern(60, 9); // exactly one report
    SendAll(MakeReports(first));
    SendAll(MakeReports(second));
    EXPECT_EQ(TTempFolder::Read(Folder.File("received-1.adpcm")), first);
    EXPECT_EQ(TTempFolder::Read(Folder.File("received-2.adpcm")), second);
    EXPECT_EQ(Emulator.Saved(), 2u);
    // Four reports for the first stream and one for the second.
    EXPECT_EQ(Emulator.Reports(), 5u);
    EXPECT_NE(Info.str().find("200 bytes in 4 reports"), std::string::npos) << Info.str();
    EXPECT_EQ(Errors.str(), "");
}

TEST_F(VoiceEmulatorTest, ReportsAStreamThatIsClosedEarlyAndSavesNothing) {
    ASSERT_TRUE(Emulator.Create());
    const std::vector<TReport> reports = MakeReports(Pattern(200, 3));
    // Two reports carry 60 + 64 = 124 of the 200 bytes. UHID_CLOSE drops that stream, reports it
    // and lets the emulator continue.
    SendAll({reports[0], reports[1]});
    EXPECT_EQ(Emulator.Handle(Simple(UHID_CLOSE)), TVoiceEmulator::EResult::Continue);
    EXPECT_NE(Errors.str().find("Interrupted stream: 124 of 200 bytes in 2 reports"),
              std::string::npos)
        << Errors.str();
    EXPECT_FALSE(std::filesystem::exists(Folder.File("received-1.adpcm")));
    // The next report starts a new stream instead of continuing the dropped one.
    const std::vector<uint8_t> next = Pattern(70, 5);
    SendAll(MakeReports(next));
    EXPECT_EQ(TTempFolder::Read(Folder.File("received-1.adpcm")), next);
}

TEST_F(VoiceEmulatorTest, LeavesAfterItsReportsOnceAndReportsTheInterruptedStream) {
    // With LeaveAfter 2, the second report returns Left and sends UHID_DESTROY partway through a
    // 300-byte stream.
    Options.LeaveAfter = 2;
    ASSERT_TRUE(Emulator.Create());
    const std::vector<TReport> reports = MakeReports(Pattern(300, 4));
    EXPECT_EQ(Send(reports[0]), TVoiceEmulator::EResult::Continue);
    EXPECT_EQ(Send(reports[1]), TVoiceEmulator::EResult::Left);
    EXPECT_EQ(Channel.Sent.back().type, uint32_t(UHID_DESTROY));
    EXPECT_FALSE(Emulator.Present());
    EXPECT_NE(Errors.str().find("Interrupted stream: 124 of 300 bytes"), std::string::npos)
        << Errors.str();
    // Back again, it stays however many reports come.
    ASSERT_TRUE(Emulator.Create());
    // 300 bytes make 304 payload bytes, so 5 reports, and every one must return Continue. This
    // shows the emulator leaves only once.
    SendAll(MakeReports(Pattern(300, 4)));
    EXPECT_EQ(Emulator.Saved(), 1u);
}

TEST_F(VoiceEmulatorTest, DestroyReportsAStreamInProgress) {
    ASSERT_TRUE(Emulator.Create());
    // One report of a 100-byte stream carries 60 bytes. The reason given to Destroy is added to
    // the end of the interrupted-stream message.
    SendAll({MakeReports(Pattern(100, 2))[0]});
    EXPECT_TRUE(Emulator.Destroy("stopped on request"));
    EXPECT_EQ(Channel.Sent.back().type, uint32_t(UHID_DESTROY));
    EXPECT_NE(Errors.str().find("60 of 100 bytes in 1 reports, then stopped on request"),
              std::string::npos)
        << Errors.str();
}

TEST_F(VoiceEmulatorTest, AnswersAnInputReportRequestWithAZeroReport) {
    // No Create is needed to answer a request. The reply echoes the request id, has err 0 and has
    // the 65-byte size of one report.
    uhid_event request = Simple(UHID_GET_REPORT);
    request.u.get_report.id = 41;
    request.u.get_report.rnum = 0;
    request.u.get_report.rtype = UHID_INPUT_REPORT;
    EXPECT_EQ(Emulator.Handle(request), TVoiceEmulator::EResult::Continue);
    ASSERT_EQ(Channel.Sent.size(), 1u);
    const uhid_get_report_reply_req& reply = Channel.Sent[0].u.get_report_reply;
    EXPECT_EQ(Channel.Sent[0].type, uint32_t(UHID_GET_REPORT_REPLY));
    EXPECT_EQ(reply.id, 41u);
    EXPECT_EQ(reply.err, 0);
    EXPECT_EQ(reply.size, 65);
}

TEST_F(VoiceEmulatorTest, RefusesFeatureReportsWithAnError) {
    // Feature reports are refused with EIO for both get and set, and each reply echoes its request
    // id.
    uhid_event get = Simple(UHID_GET_REPORT);
    get.u.get_report.id = 7;
    get.u.get_report.rtype = UHID_FEATURE_REPORT;
    uhid_event set = Simple(UHID_SET_REPORT);
    set.u.set_report.id = 8;
    set.u.set_report.rtype = UHID_FEATURE_REPORT;
    EXPECT_EQ(Emulator.Handle(get), TVoiceEmulator::EResult::Continue);
    EXPECT_EQ(Emulator.Handle(set), TVoiceEmulator::EResult::Continue);
    ASSERT_EQ(Channel.Sent.size(), 2u);
    EXPECT_EQ(Channel.Sent[0].u.get_report_reply.id, 7u);
    EXPECT_EQ(Channel.Sent[0].u.get_report_reply.err, EIO);
    EXPECT_EQ(Channel.Sent[1].type, uint32_t(UHID_SET_REPORT_REPLY));
    EXPECT_EQ(Channel.Sent[1].u.set_report_reply.id, 8u);
    EXPECT_EQ(Channel.Sent[1].u.set_report_reply.err, EIO);
}

TEST_F(VoiceEmulatorTest, ReportsAReportOfTheWrongSize) {
    const TReport report = MakeReports(Pattern(10, 1))[0];
    // 64 bytes is one short of a full report; the message gives the report number, its size and
    // its ID.
    EXPECT_EQ(Emulator.Handle(Output(report.data(), 64)), TVoiceEmulator::EResult::Continue);
    EXPECT_NE(Errors.str().find("report 1 has 64 bytes and ID 0"), std::string::npos)
        << Errors.str();
}

TEST_F(VoiceEmulatorTest, IgnoresAReportWhoseSizeExceedsTheEvent) {
    TReport report{};
    // The size 4097 is one above UHID_DATA_MAX (4096). The report is ignored before any data is
    // read, and the next stream still saves as received-1, so nothing was started.
    report[1] = 100; // a stream of 100 bytes, whose data would come from past the event
    uhid_event event = Output(report.data(), report.size());
    event.u.output.size = UHID_DATA_MAX + 1;
    EXPECT_EQ(Emulator.Handle(event), TVoiceEmulator::EResult::Continue);
    EXPECT_NE(Errors.str().find("report 1 claims 4097 bytes, more than the 4096 a uhid event "
                                "holds; ignored"),
              std::string::npos)
        << Errors.str();
    const std::vector<uint8_t> data = Pattern(20, 9);
    SendAll(MakeReports(data));
    EXPECT_EQ(TTempFolder::Read(Folder.File("received-1.adpcm")), data);
}

TEST_F(VoiceEmulatorTest, IgnoresAStreamLongerThanAnySenderMakes) {
    TReport report{};
    // The length bytes read FD FF 07, which is 0x07FFFD or 524285. The stream is refused, and the
    // next stream starts clean.
    report[1] = 0xFD; // 0x7FFFD: one byte above the longest stream
    report[2] = 0xFF;
    report[3] = 0x07;
    EXPECT_EQ(Send(report), TVoiceEmulator::EResult::Continue);
    EXPECT_NE(Errors.str().find("starts a stream of 524285 bytes"), std::string::npos)
        << Errors.str();
    const std::vector<uint8_t> data = Pattern(20, 6);
    SendAll(MakeReports(data));
    EXPECT_EQ(TTempFolder::Read(Folder.File("received-1.adpcm")), data);
}

TEST_F(VoiceEmulatorTest, ReportsWhatTheKernelRefuses) {
    // When the channel refuses, Create fails with the kernel's text. A report request then returns
    // Failed, because its reply cannot be sent.
    Channel.Refuse = true;
    EXPECT_FALSE(Emulator.Create());
    EXPECT_NE(Errors.str().find("could not be created: refused"), std::string::npos);
    uhid_event request = Simple(UHID_GET_REPORT);
    request.u.get_report.rtype = UHID_INPUT_REPORT;
    EXPECT_EQ(Emulator.Handle(request), TVoiceEmulator::EResult::Failed);
}

TEST(VoiceEmulatorDecoded, SavesTheDecodedWavBesideTheStream) {
    TTempFolder folder;
    TEmulatorOptions options;
    options.Decoded = true;
    TRecordingChannel channel;
    std::ostringstream info;
    std::ostringstream errors;
    // true makes this saver write a decoded wav, which is why the fixture's saver cannot be used
    // here.
    TStreamSaver saver(folder.Path(), true);
    TVoiceEmulator emulator(channel, saver, options, info, errors);
    ASSERT_TRUE(emulator.Create());
    for (const TReport& report : MakeReports(Pattern(150, 8))) {
        emulator.Handle(Output(report.data(), report.size()));
    }
    const std::vector<uint8_t> wav = TTempFolder::Read(folder.File("received-1.wav"));
    // Two 16-bit samples for every byte, behind a 44-byte header.
    ASSERT_EQ(wav.size(), 44u + 150 * 4);
    EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
    EXPECT_EQ(errors.str(), "");
}

} // namespace
