#include "CliTestSupport.h"

#include <QDir>
#include <QFile>

using namespace clitest;

namespace {

constexpr qsizetype MaxLength = 524284;

class DeviceCommandsTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        ASSERT_TRUE(QDir(FDir.path()).mkdir("received"));
    }
    QString Received(int n) const {
        return Path(QStringLiteral("received/received-%1.adpcm").arg(n));
    }
    QStringList ReceivedFiles() const {
        return QDir(Path("received")).entryList(QDir::Files, QDir::Name);
    }
    QStringList LoadArgs(const QString& wav, const QStringList& more) const {
        return QStringList{"load", wav, "--save-received", Path("received")} + more;
    }
};

TEST_F(DeviceCommandsTest, DevicesListsVirtualVoiceDevicesInArrivalOrder) {
    const QString voice = QStringLiteral("\t04b4:f234\t\tVirtual voice device\t\n");
    const struct {
        QStringList Args;
        int ExitCode;
        QString Out;
    } cases[] = {
        {{"devices", "--virtual-device"}, 0, "virtual:1" + voice},
        {{"devices", "--virtual-devices", "2"}, 0, "virtual:1" + voice + "virtual:2" + voice},
        {{"devices", "--virtual-device", "--virtual-device", "--all"},
         0,
         "virtual:1" + voice + "virtual:2" + voice},
        {{"devices", "--virtual-devices", "0"}, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TRun run = RunCli(c.Args);
        ASSERT_TRUE(run.Exited);
        EXPECT_EQ(run.ExitCode, c.ExitCode);
        EXPECT_EQ(run.Out, c.Out);
        EXPECT_EQ(run.Err.contains("no voice device attached"), c.ExitCode != 0);
    }
}

// The device reassembles exactly the first L bytes of the ADPCM file written beside the source.
TEST_F(DeviceCommandsTest, LoadSendsTheAdpcmFileUpToTheCap) {
    const struct {
        uint32_t Samples;
        bool Truncated;
    } cases[] = {{2000, false}, {1048568, false}, {1048600, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Samples);
        QFile::remove(Received(1));
        const QString wav = Path("clip.wav");
        WriteWav(wav, c.Samples);
        const TRun run = RunCli(LoadArgs(wav, {"--virtual-device"}));
        ASSERT_TRUE(run.Exited);
        EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        const QByteArray adpcm = ReadAll(Path("clip.adpcm"));
        EXPECT_EQ(adpcm, EncodeInProcess(wav, Path("expected.adpcm")));
        EXPECT_EQ(ReadAll(Received(1)), adpcm.left(MaxLength));
        EXPECT_EQ(ReceivedFiles().size(), 1);
        EXPECT_EQ(run.Err.contains("truncating"), c.Truncated) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(QStringLiteral("virtual:1: transfer completed (%1 bytes)")
                                         .arg(adpcm.left(MaxLength).size())))
            << run.Err.toStdString();
        EXPECT_FALSE(QFile::exists(Path("clip_recovered.wav")));
    }
}

TEST_F(DeviceCommandsTest, LoadShowsProgressAsAFewLinesWhenNotOnATerminal) {
    WriteWav(Path("clip.wav"), 1048568);
    const TRun run = RunCli(LoadArgs(Path("clip.wav"), {"--virtual-device"}));
    ASSERT_TRUE(run.Exited);
    EXPECT_EQ(run.ExitCode, 0);
    QStringList progress;
    for (const QString& line : run.Err.split(u'\n')) {
        if (line.endsWith("% sent"))
            progress += line;
    }
    QStringList expected;
    for (int tenth = 1; tenth <= 10; ++tenth)
        expected += QStringLiteral("orvane-cli: virtual:1: %1% sent").arg(tenth * 10);
    EXPECT_EQ(progress, expected);
}

TEST_F(DeviceCommandsTest, LoadAllSequentialSendsACompleteStreamToEachDeviceInTurn) {
    WriteWav(Path("clip.wav"), 5000);
    const TRun run =
        RunCli(LoadArgs(Path("clip.wav"), {"--virtual-devices", "2", "--all", "--sequential"}));
    ASSERT_TRUE(run.Exited);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const QByteArray adpcm = ReadAll(Path("clip.adpcm"));
    EXPECT_EQ(ReceivedFiles(), QStringList({"received-1.adpcm", "received-2.adpcm"}));
    EXPECT_EQ(ReadAll(Received(1)), adpcm);
    EXPECT_EQ(ReadAll(Received(2)), adpcm);
    EXPECT_LT(run.Err.indexOf("virtual:1: transfer completed"),
              run.Err.indexOf("virtual:2: sending"));
}

TEST_F(DeviceCommandsTest, LoadSendsOnlyToTheFirstOrTheNamedDevice) {
    WriteWav(Path("clip.wav"), 500);
    const struct {
        QStringList More;
        QString Sent;
    } cases[] = {{{}, "virtual:1"}, {{"--device", "virtual:2"}, "virtual:2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sent.toStdString());
        QFile::remove(Received(1));
        const TRun run =
            RunCli(LoadArgs(Path("clip.wav"), QStringList{"--virtual-devices", "2"} + c.More));
        ASSERT_TRUE(run.Exited);
        EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        EXPECT_EQ(ReceivedFiles(), QStringList({"received-1.adpcm"}));
        EXPECT_EQ(CountLinesWith(run.Err, "transfer completed"), 1);
        EXPECT_EQ(CountLinesWith(run.Err, c.Sent + ": transfer completed"), 1);
    }
}

TEST_F(DeviceCommandsTest, LoadDecodedWritesTheWholeFileDecodedAfterTheTransfer) {
    WriteWav(Path("clip.wav"), 1048600);
    const TRun run = RunCli(LoadArgs(Path("clip.wav"), {"--virtual-device", "--decoded"}));
    ASSERT_TRUE(run.Exited);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(ReadAll(Path("clip_recovered.wav")),
              DecodeInProcess(Path("clip.adpcm"), Path("expected.wav")));
    EXPECT_GT(run.Err.indexOf("clip_recovered.wav: decoded WAV file written"),
              run.Err.indexOf("transfer completed"));
}

// Each failure ends with 1, a message naming the file or device, and no decoded file.
TEST_F(DeviceCommandsTest, LoadFailuresSayWhatWentWrong) {
    const QString wav = Path("clip.wav");
    WriteWav(wav, 5000);
    WriteWav(Path("stereo.wav"), 5000, {.Channels = 2});
    const struct {
        QString Wav;
        QStringList More;
        QString Message;
        bool Encoded;
    } cases[] = {
        {wav, {"--virtual-devices", "0"}, "orvane-cli: no voice device attached", true},
        {wav, {"--virtual-device", "--device", "virtual:9"}, "virtual:9: no such device", true},
        {wav,
         {"--virtual-device", "--virtual-unplug-after", "3"},
         "virtual:1: transfer terminated: the device was removed",
         true},
        {wav,
         {"--virtual-device", "--virtual-fail-writes"},
         "virtual:1: transfer terminated: a write to the device failed",
         true},
        {Path("stereo.wav"),
         {"--virtual-device"},
         "stereo.wav: Error: Samples must be 16-bit mono",
         false},
        {Path("missing.wav"), {"--virtual-device"}, "missing.wav: Can't open selected file", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.More.join(' ').toStdString());
        QFile::remove(Path("clip.adpcm"));
        const TRun run = RunCli(LoadArgs(c.Wav, c.More + QStringList{"--decoded"}));
        ASSERT_TRUE(run.Exited);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_TRUE(run.Err.contains(c.Message)) << run.Err.toStdString();
        EXPECT_FALSE(run.Err.contains("transfer completed")) << run.Err.toStdString();
        EXPECT_EQ(QFile::exists(Path("clip.adpcm")), c.Encoded && c.Wav == wav);
        EXPECT_TRUE(ReceivedFiles().isEmpty());
        EXPECT_FALSE(QFile::exists(Path("clip_recovered.wav")));
    }
}

// A device that leaves ends only its own transfer; the next device still gets its stream.
TEST_F(DeviceCommandsTest, LoadAllGoesOnAfterADeviceLeft) {
    WriteWav(Path("clip.wav"), 5000);
    const TRun run = RunCli(LoadArgs(
        Path("clip.wav"), {"--virtual-devices", "2", "--all", "--virtual-unplug-after", "3"}));
    ASSERT_TRUE(run.Exited);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(CountLinesWith(run.Err, "transfer terminated: the device was removed"), 2)
        << run.Err.toStdString();
}

} // namespace
