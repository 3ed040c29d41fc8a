/*
 * Drives the "devices" and "load" commands against virtual voice devices that the tool creates
 * from options: their number, their serials, a removal partway through, or failing writes. With
 * --save-received, each stream the virtual devices reassemble lands in received/received-N.adpcm,
 * so a test can compare what was sent with the ADPCM file written beside the source. Listings and
 * JSON records are read from standard output, and progress and status lines from standard error.
 * Tests that loop clear the received files and the ADPCM file before each case, so no case sees a
 * file left by the one before it.
 */
#include "CliTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include "GrowingFile.h"

using namespace clitest;

namespace {

// The most bytes a load sends. By the sizes checked below, each ADPCM byte carries two samples:
// 1048568 samples give exactly 524284 bytes and are sent whole, while 1048600 samples give 524300
// bytes and are cut to this length.
constexpr qsizetype MaxLength = 524284;

class DeviceCommandsTest : public CliTest {
protected:
    // Each test starts with an empty "received" folder for --save-received to fill.
    void SetUp() override {
        CliTest::SetUp();
        ASSERT_TRUE(QDir(FDir.path()).mkdir("received"));
    }
    // The number counts the streams received, not the device: a single load sent to virtual:2
    // still lands in received-1.adpcm.
    QString Received(int n) const {
        return Path(QStringLiteral("received/received-%1.adpcm").arg(n));
    }
    QStringList ReceivedFiles() const {
        // Sorted by name, so the lists compared below have a fixed order.
        return QDir(Path("received")).entryList(QDir::Files, QDir::Name);
    }
    QStringList LoadArgs(const QString& wav, const QStringList& more) const {
        return QStringList{"load", wav, "--save-received", Path("received")} + more;
    }
};

TEST_F(DeviceCommandsTest, DevicesListsVirtualVoiceDevicesInArrivalOrder) {
    // Tab-separated fields: path, vendor and product ids, an empty manufacturer, the product name,
    // and an empty serial.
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
        {{"devices", "--virtual-devices", "1024"},
         0,
         [&] {
             QString all;
             for (int i = 1; i <= 1024; ++i)
                 all += QStringLiteral("virtual:%1").arg(i) + voice;
             return all;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TRun run = RunCli(c.Args);
        ASSERT_TRUE(run.Exited);
        EXPECT_EQ(run.ExitCode, c.ExitCode);
        EXPECT_EQ(run.Out, c.Out);
        // The "no voice device attached" message must appear exactly when the run fails, here only
        // for zero devices, whose standard output stays empty.
        EXPECT_EQ(run.Err.contains("no voice device attached"), c.ExitCode != 0);
    }
}

// One object a line with every field; the device's strings exactly as it gives them in JSON,
// made printable in the tab-separated list.
TEST_F(DeviceCommandsTest, DevicesJsonGivesEveryFieldOfEachDevice) {
    // The serial list is split on commas: the empty field between ",," gives the second device an
    // empty serial, and the third keeps its tab and non-ASCII letters.
    const QStringList args = {"devices", "--virtual-devices", "3", "--virtual-serials",
                              QStringLiteral("SN 1,,Gr\u00fc\u00dfe\tx")};
    const TRun json = RunCli(args + QStringList{"--json"});
    ASSERT_TRUE(json.Exited);
    EXPECT_EQ(json.ExitCode, 0) << json.Err.toStdString();
    // Empty parts are skipped so that the trailing newline does not count as a device line.
    const QStringList lines = json.Out.split(u'\n', Qt::SkipEmptyParts);
    const QStringList serials = {"SN 1", "", QStringLiteral("Gr\u00fc\u00dfe\tx")};
    ASSERT_EQ(lines.size(), serials.size()) << json.Out.toStdString();
    for (int i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        const QJsonObject device = QJsonDocument::fromJson(lines[i].toUtf8()).object();
        const QJsonObject expected{
            {"path", QStringLiteral("virtual:%1").arg(i + 1)},
            {"vendorId", "04b4"},
            {"productId", "f234"},
            {"manufacturer", ""},
            {"product", "Virtual voice device"},
            {"serial", serials[i]},
        };
        // Whole-object equality, so any extra or missing field fails the test.
        EXPECT_EQ(device, expected);
    }

    const TRun text = RunCli(args);
    // In the plain listing, the tab inside the serial is written as the escape \x09, so it cannot
    // be mistaken for a field separator.
    EXPECT_EQ(
        text.Out.split(u'\n', Qt::SkipEmptyParts).constLast(),
        QStringLiteral("virtual:3\t04b4:f234\t\tVirtual voice device\tGr\u00fc\u00dfe\\x09x"));
}

struct TSerialCase {
    const char* Name;
    QString VirtualSerials;           // of five devices, in the order of plugging
    QStringList Serials;              // the --serial options
    QMap<QString, QString> Loaded;    // serial: the path of the device that got the stream
    QMap<QString, QString> Unmatched; // serial: the reason
    QString Line;                     // on standard error
};

// --serial reaches exactly the devices with these serial numbers, by exact match, names them by
// serial in every line, and one not found (or found twice) fails alone.
TEST_F(DeviceCommandsTest, LoadSendsToTheDevicesWithTheNamedSerials) {
    // Five serials, the fourth being " C" with a leading space. The space is kept when matching,
    // so "C" and " C" name different devices.
    const QString odd = QStringLiteral("A,B,C, C,Gr\u00fc\u00dfe");
    const QString missing = "no voice device with this serial";
    const TSerialCase cases[] = {
        {"one", odd, {"B"}, {{"B", "virtual:2"}}, {}, {}},
        {"two of three", "A,B,C", {"A,C"}, {{"A", "virtual:1"}, {"C", "virtual:3"}}, {}, {}},
        {"repeated, each once",
         "A,B,C",
         {"C", "--serial", "A,C"},
         {{"A", "virtual:1"}, {"C", "virtual:3"}},
         {},
         {}},
        {"spaces and letters exactly",
         odd,
         {QStringLiteral("Gr\u00fc\u00dfe, C")},
         {{QStringLiteral("Gr\u00fc\u00dfe"), "virtual:5"}, {" C", "virtual:4"}},
         {},
         {}},
        {"one missing",
         "A,B,C",
         {"C,X"},
         {{"C", "virtual:3"}},
         {{"X", missing}},
         "orvane-cli: no voice device with serial X\n"},
        {"case counts", "A,B,C", {"b"}, {}, {{"b", missing}}, "no voice device with serial b\n"},
        {"shared by two",
         "A,A,B",
         {"A,B"},
         {{"B", "virtual:3"}},
         {{"A", "several voice devices have this serial"}},
         "orvane-cli: 2 voice devices have serial A (virtual:1, virtual:2); choose one with "
         "--device\n"},
    };
    WriteWav(Path("clip.wav"), 3000);
    for (const TSerialCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Clears what the last case received and its ADPCM file, so each case's counts cover only
        // its own run.
        QDir(Path("received")).removeRecursively();
        ASSERT_TRUE(QDir(FDir.path()).mkdir("received"));
        QFile::remove(Path("clip.adpcm"));
        const TRun run = RunCli(
            LoadArgs(Path("clip.wav"), QStringList{"--virtual-devices", "5", "--virtual-serials",
                                                   c.VirtualSerials, "--json", "--serial"} +
                                           c.Serials));
        ASSERT_TRUE(run.Exited);
        // Exit code 1 exactly when some serial was not matched, even if other devices completed.
        EXPECT_EQ(run.ExitCode, c.Unmatched.isEmpty() ? 0 : 1) << run.Err.toStdString();
        // The ADPCM file is written only when at least one device was matched.
        EXPECT_EQ(QFile::exists(Path("clip.adpcm")), !c.Loaded.isEmpty());
        EXPECT_EQ(ReceivedFiles().size(), c.Loaded.size());
        // Every device that completed must have reassembled the same bytes as the ADPCM file.
        for (const QString& name : ReceivedFiles())
            EXPECT_EQ(ReadAll(Path("received/" + name)), ReadAll(Path("clip.adpcm")));

        EXPECT_TRUE(run.Err.contains(c.Line)) << run.Err.toStdString();
        EXPECT_EQ(CountLinesWith(run.Err, "transfer completed"), c.Loaded.size());
        for (const QString& serial : c.Loaded.keys()) {
            EXPECT_EQ(CountLinesWith(run.Err, "orvane-cli: " + serial + ": sending"), 1);
            EXPECT_EQ(CountLinesWith(run.Err, "orvane-cli: " + serial + ": transfer completed"), 1)
                << run.Err.toStdString();
        }
        // Lines name a device by its serial once --serial is used, never by its virtual path.
        EXPECT_FALSE(run.Err.contains("orvane-cli: virtual:")) << "named by serial";

        QMap<QString, QString> loaded;
        QMap<QString, QString> unmatched;
        QJsonObject summary;
        // Records are sorted by kind: the summary line, a completed transfer keyed by serial, or a
        // failed match, which has no device and no bytes sent.
        for (const QString& line : run.Out.split(u'\n', Qt::SkipEmptyParts)) {
            const QJsonObject record = QJsonDocument::fromJson(line.toUtf8()).object();
            if (record.value("type") == "summary") {
                summary = record;
            } else if (record.value("result") == "completed") {
                loaded.insert(record.value("serial").toString(), record.value("device").toString());
            } else {
                EXPECT_TRUE(record.value("device").isNull()) << line.toStdString();
                EXPECT_EQ(record.value("result"), "failed");
                // A default of -1 makes a missing bytesSent field fail instead of passing as 0.
                EXPECT_EQ(record.value("bytesSent").toInteger(-1), 0);
                unmatched.insert(record.value("serial").toString(),
                                 record.value("reason").toString());
            }
        }
        EXPECT_EQ(loaded, c.Loaded);
        EXPECT_EQ(unmatched, c.Unmatched);
        EXPECT_EQ(summary.value("completed").toInt(-1), c.Loaded.size());
        EXPECT_EQ(summary.value("failed").toInt(-1), c.Unmatched.size());
    }
}

// With --sequential the named devices are loaded in the order the serials were given.
TEST_F(DeviceCommandsTest, LoadSerialSequentialGoesInTheOrderGiven) {
    WriteWav(Path("clip.wav"), 3000);
    const TRun run =
        RunCli(LoadArgs(Path("clip.wav"), {"--virtual-devices", "3", "--virtual-serials", "A,B,C",
                                           "--serial", "C,A", "--sequential"}));
    ASSERT_TRUE(run.Exited);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(ReceivedFiles().size(), 2);
    // --sequential follows the order of the --serial list, C and then A: C finishes before A
    // starts, and B is never touched.
    EXPECT_LT(run.Err.indexOf("C: transfer completed"), run.Err.indexOf("A: sending"));
    EXPECT_FALSE(run.Err.contains("B: "));
    EXPECT_TRUE(run.Err.contains("orvane-cli: 2 completed, 0 terminated, 0 failed"));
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
        // The ADPCM file beside the source is never cut; only what is sent stops at the cap.
        EXPECT_EQ(adpcm, EncodeInProcess(wav, Path("expected.adpcm")));
        // left() returns the whole array when it is shorter than the cap, so the first two cases
        // expect the full stream.
        EXPECT_EQ(ReadAll(Received(1)), adpcm.left(MaxLength));
        EXPECT_EQ(ReceivedFiles().size(), 1);
        EXPECT_EQ(run.Err.contains("truncating"), c.Truncated) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(QStringLiteral("virtual:1: transfer completed (%1 bytes)")
                                         .arg(adpcm.left(MaxLength).size())))
            << run.Err.toStdString();
        // Without --decoded, no recovered WAV file is written.
        EXPECT_FALSE(QFile::exists(Path("clip_recovered.wav")));
    }
}

TEST_F(DeviceCommandsTest, LoadShowsProgressAsAFewLinesWhenNotOnATerminal) {
    // 1048568 samples give a stream of exactly MaxLength bytes, which is reported as ten progress
    // lines.
    WriteWav(Path("clip.wav"), 1048568);
    const TRun run = RunCli(LoadArgs(Path("clip.wav"), {"--virtual-device"}));
    ASSERT_TRUE(run.Exited);
    EXPECT_EQ(run.ExitCode, 0);
    QStringList progress;
    // Since standard error is captured rather than a terminal, progress must come as whole lines,
    // one for each tenth, in order, with no other "% sent" lines.
    for (const QString& line : run.Err.split(u'\n')) {
        if (line.endsWith("% sent"))
            progress += line;
    }
    QStringList expected;
    for (int tenth = 1; tenth <= 10; ++tenth)
        expected += QStringLiteral("orvane-cli: virtual:1: %1% sent").arg(tenth * 10);
    EXPECT_EQ(progress, expected);
}

// The most virtual devices there may be are all set up and loaded, each with the whole stream.
TEST_F(DeviceCommandsTest, LoadAllReachesAThousandDevices) {
    WriteWav(Path("short.wav"), 400);
    // 400 samples encode to 200 bytes, the size checked on the last device's file below.
    const TRun run = RunCli(LoadArgs(Path("short.wav"), {"--all", "--virtual-devices", "1024"}));
    ASSERT_TRUE(run.Exited);
    // Only the first 2000 characters of the error output are shown if the test fails, since a
    // thousand devices write many lines.
    EXPECT_EQ(run.ExitCode, 0) << run.Err.left(2000).toStdString();
    EXPECT_TRUE(run.Err.contains("orvane-cli: 1024 completed, 0 terminated, 0 failed\n"));
    EXPECT_EQ(ReceivedFiles().size(), 1024);
    EXPECT_EQ(ReadAll(Received(1024)).size(), 200);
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
    // In turn: the first device completes before the second begins.
    EXPECT_LT(run.Err.indexOf("virtual:1: transfer completed"),
              run.Err.indexOf("virtual:2: sending"));
}

TEST_F(DeviceCommandsTest, LoadSendsOnlyToTheFirstOrTheNamedDevice) {
    WriteWav(Path("clip.wav"), 500);
    const struct {
        QStringList More;
        QString Sent;
    } cases[] = {{{}, "virtual:1"},
                 {{"--device", "virtual:2"}, "virtual:2"},
                 {{"--virtual-serials", "A,B", "--serial", "B"}, "B"}};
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
    // Past the cap, so the decoded file can show it was made from the whole ADPCM file rather than
    // from what was sent.
    WriteWav(Path("clip.wav"), 1048600);
    const TRun run = RunCli(LoadArgs(Path("clip.wav"), {"--virtual-device", "--decoded"}));
    ASSERT_TRUE(run.Exited);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(ReadAll(Path("clip_recovered.wav")),
              DecodeInProcess(Path("clip.adpcm"), Path("expected.wav")));
    // The decoded file is reported only after the transfer has completed.
    EXPECT_GT(run.Err.indexOf("clip_recovered.wav: decoded WAV file written"),
              run.Err.indexOf("transfer completed"));
}

// Each failure ends with 1, a message naming the file or device, and no decoded file.
// With no device there is nothing to prepare: no ADPCM file, and with --json one summary line
// that says so, for a station's log.
TEST_F(DeviceCommandsTest, LoadWithNoDeviceSaysSoInJson) {
    WriteWav(Path("clip.wav"), 5000);
    const TRun run = RunCli(LoadArgs(Path("clip.wav"), {"--virtual-devices", "0", "--json"}));
    ASSERT_TRUE(run.Exited);
    EXPECT_EQ(run.ExitCode, 1);
    const QStringList lines = run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << run.Out.toStdString();
    const QJsonObject summary = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    EXPECT_EQ(summary.value("type").toString(), QStringLiteral("summary"));
    EXPECT_EQ(summary.value("completed").toInt(-1), 0);
    EXPECT_EQ(summary.value("reason").toString(), QStringLiteral("no voice device found"));
    EXPECT_FALSE(QFile::exists(Path("clip.adpcm")));
}

// A source in a folder that cannot be written loads with its ADPCM file elsewhere.
TEST_F(DeviceCommandsTest, LoadWritesTheAdpcmFileWhereAsked) {
    ASSERT_TRUE(QDir(FDir.path()).mkdir("share"));
    WriteWav(Path("share/clip.wav"), 3000);
    // Read and search only, so the tool cannot write its ADPCM file beside the source and must use
    // the path given with --adpcm.
    ASSERT_TRUE(
        QFile::setPermissions(Path("share"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const TRun run = RunCli(
        LoadArgs(Path("share/clip.wav"), {"--virtual-device", "--adpcm", Path("out.adpcm")}));
    // Write permission is restored before any ASSERT, so the temporary folder can still be removed
    // if the test stops early.
    QFile::setPermissions(Path("share"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(run.Exited);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(ReadAll(Path("out.adpcm")), EncodeInProcess(Path("share/clip.wav"), Path("x.adpcm")));
    EXPECT_EQ(ReceivedFiles(), QStringList{"received-1.adpcm"});
    EXPECT_EQ(ReadAll(Received(1)), ReadAll(Path("out.adpcm")));
    EXPECT_FALSE(QFile::exists(Path("share/clip.adpcm")));
}

TEST_F(DeviceCommandsTest, LoadFailuresSayWhatWentWrong) {
    const QString wav = Path("clip.wav");
    WriteWav(wav, 5000);
    // A two-channel file, refused by the encoder.
    WriteWav(Path("stereo.wav"), 5000, {.Channels = 2});
    const struct {
        QString Wav;
        QStringList More;
        QString Message;
        bool Encoded;
    } cases[] = {
        // No device to load: nothing is written, not even the ADPCM file.
        {wav, {"--virtual-devices", "0"}, "orvane-cli: no voice device attached", false},
        {wav, {"--virtual-device", "--device", "virtual:9"}, "virtual:9: no such device", false},
        {wav,
         {"--virtual-devices", "2", "--virtual-serials", "A", "--serial", "B"},
         "orvane-cli: no voice device with serial B\n",
         false},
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
        // --decoded is added to every case to show that no failure leaves a decoded file behind.
        const TRun run = RunCli(LoadArgs(c.Wav, c.More + QStringList{"--decoded"}));
        ASSERT_TRUE(run.Exited);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_TRUE(run.Err.contains(c.Message)) << run.Err.toStdString();
        EXPECT_FALSE(run.Err.contains("transfer completed")) << run.Err.toStdString();
        // Only clip.wav's own ADPCM file is checked; the stereo and missing sources would write
        // under other names.
        EXPECT_EQ(QFile::exists(Path("clip.adpcm")), c.Encoded && c.Wav == wav);
        EXPECT_TRUE(ReceivedFiles().isEmpty());
        EXPECT_FALSE(QFile::exists(Path("clip_recovered.wav")));
    }
}

// With -o the decoded file goes beside that ADPCM file, for a source folder that cannot be
// written; --help says where it goes.
TEST_F(DeviceCommandsTest, LoadDecodedGoesBesideTheAdpcmFileAskedFor) {
    ASSERT_TRUE(QDir(FDir.path()).mkdir("share"));
    ASSERT_TRUE(QDir(FDir.path()).mkdir("out"));
    WriteWav(Path("share/clip.wav"), 3000);
    ASSERT_TRUE(
        QFile::setPermissions(Path("share"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const struct {
        QString Adpcm;
        QString Decoded;
    } cases[] = {
        {Path("out/voice.adpcm"), Path("out/voice_recovered.wav")},
        {Path("out/take.1"), Path("out/take_recovered.wav")},
        {Path("out/plain"), Path("out/plain_recovered.wav")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Adpcm.toStdString());
        QFile::remove(Received(1));
        const TRun run = RunCli(
            LoadArgs(Path("share/clip.wav"), {"--virtual-device", "-o", c.Adpcm, "--decoded"}));
        ASSERT_TRUE(run.Exited);
        EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        EXPECT_EQ(ReadAll(Received(1)), ReadAll(c.Adpcm));
        EXPECT_EQ(ReadAll(c.Decoded), DecodeInProcess(c.Adpcm, Path("expected.wav")));
        EXPECT_TRUE(run.Err.contains(c.Decoded + ": decoded WAV file written"))
            << run.Err.toStdString();
    }
    QFile::setPermissions(Path("share"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Only the source is left in the read-only folder: neither the ADPCM file nor the decoded file
    // went there.
    EXPECT_EQ(QDir(Path("share")).entryList(QDir::Files), QStringList{"clip.wav"});

    const TRun help = RunCli({"load", "--help"});
    ASSERT_TRUE(help.Exited);
    // simplified() joins the help's wrapped lines, so the sentence matches wherever the text
    // breaks.
    EXPECT_TRUE(help.Out.simplified().contains(
        "or with -o OUT beside OUT (OUT without its extension, then _recovered.wav)"))
        << help.Out.toStdString();
}

// A source that grows while it is read (a recording still being written) is no completed load:
// nothing is sent, no ADPCM file is left, and the command says why.
TEST_F(DeviceCommandsTest, LoadOfASourceThatChangesWhileReadFails) {
    // A long source, so that it is still being read while the file grows.
    WriteWav(Path("clip.wav"), 2000000);
    TRun run;
    {
        const TGrowingFile growing(QFile::encodeName(Path("clip.wav")).toStdString());
        run = RunCli(LoadArgs(Path("clip.wav"), {"--virtual-device", "--decoded"}));
    }
    ASSERT_TRUE(run.Exited);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains(Path("clip.wav") + ": the source changed while it was read"))
        << run.Err.toStdString();
    // The load fails before any transfer starts, so no transfer line of any kind is written.
    EXPECT_FALSE(run.Err.contains("transfer")) << run.Err.toStdString();
    EXPECT_TRUE(ReceivedFiles().isEmpty());
    // Hidden files are listed too, so that no scratch file, ADPCM file or decoded file may remain,
    // only the source.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"clip.wav"});
}

// A device that leaves ends only its own transfer; the next device still gets its stream.
TEST_F(DeviceCommandsTest, LoadAllGoesOnAfterADeviceLeft) {
    WriteWav(Path("clip.wav"), 5000);
    const TRun run = RunCli(LoadArgs(
        Path("clip.wav"), {"--virtual-devices", "2", "--all", "--virtual-unplug-after", "3"}));
    ASSERT_TRUE(run.Exited);
    EXPECT_EQ(run.ExitCode, 1);
    // Two "removed" lines prove the second device was still tried after the first one left; the
    // run then ends with 1.
    EXPECT_EQ(CountLinesWith(run.Err, "transfer terminated: the device was removed"), 2)
        << run.Err.toStdString();
}

} // namespace
