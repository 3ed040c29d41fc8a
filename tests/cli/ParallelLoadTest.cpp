#include "CliTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <csignal>

using namespace clitest;

namespace {

constexpr qsizetype MaxLength = 524284;

// Devices whose writes take time, so that transfers really run side by side.
class ParallelLoadTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        ASSERT_TRUE(QDir(FDir.path()).mkdir("received"));
        WriteWav(Path("clip.wav"), 40000);
    }
    QStringList LoadArgs(const QStringList& more) const {
        return QStringList{"load",           Path("clip.wav"),           "--save-received",
                           Path("received"), "--virtual-write-delay-us", "300"} +
               more;
    }
    // The contents of every stream the virtual devices received.
    QList<QByteArray> Received() const {
        QList<QByteArray> streams;
        const QDir dir(Path("received"));
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
            streams += ReadAll(dir.filePath(name));
        return streams;
    }
    QByteArray Sent() const { return ReadAll(Path("clip.adpcm")).left(MaxLength); }
    QString Sha256() const {
        return QString::fromLatin1(
            QCryptographicHash::hash(ReadAll(Path("clip.adpcm")), QCryptographicHash::Sha256)
                .toHex());
    }
};

// Every line of standard output is one JSON object; keyed by device, and the summary.
struct TJsonLines {
    QMap<QString, QJsonObject> Transfers;
    QJsonObject Summary;
    int Lines = 0;
};

TJsonLines ParseJsonLines(const QString& out) {
    TJsonLines parsed;
    for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts)) {
        ++parsed.Lines;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        EXPECT_TRUE(document.isObject()) << line.toStdString();
        const QJsonObject object = document.object();
        if (object.value("type") == "summary")
            parsed.Summary = object;
        else if (object.value("type") == "transfer")
            parsed.Transfers.insert(object.value("device").toString(), object);
        else
            ADD_FAILURE() << "unknown line " << line.toStdString();
    }
    return parsed;
}

TEST_F(ParallelLoadTest, AllLoadsEveryDeviceAtOnceWithTheWholeStream) {
    const TRun run = RunCli(LoadArgs({"--virtual-devices", "3", "--all", "--json"}));
    ASSERT_TRUE(run.Exited);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(Received(), QList<QByteArray>(3, Sent()));
    // All three began before any ended.
    const qsizetype firstEnd = run.Err.indexOf("transfer completed");
    for (const QString device : {"virtual:1", "virtual:2", "virtual:3"}) {
        SCOPED_TRACE(device.toStdString());
        EXPECT_LT(run.Err.indexOf(device + ": sending"), firstEnd) << run.Err.toStdString();
        EXPECT_EQ(CountLinesWith(run.Err, device + ": transfer completed"), 1);
    }
    EXPECT_TRUE(run.Err.contains("orvane-cli: 3 completed, 0 terminated, 0 failed"));

    const TJsonLines json = ParseJsonLines(run.Out);
    EXPECT_EQ(json.Lines, 4);
    EXPECT_EQ(json.Transfers.keys(), QStringList({"virtual:1", "virtual:2", "virtual:3"}));
    for (const QJsonObject& transfer : json.Transfers) {
        EXPECT_EQ(transfer.value("result"), "completed");
        EXPECT_EQ(transfer.value("bytesSent").toInteger(), Sent().size());
        EXPECT_EQ(transfer.value("bytes").toInteger(), Sent().size());
        EXPECT_EQ(transfer.value("sha256"), Sha256());
        EXPECT_TRUE(transfer.contains("serial"));
        EXPECT_GT(transfer.value("seconds").toDouble(), 0.0);
    }
    EXPECT_EQ(json.Summary.value("completed"), 3);
    EXPECT_EQ(json.Summary.value("terminated"), 0);
    EXPECT_EQ(json.Summary.value("failed"), 0);
    EXPECT_EQ(json.Summary.value("sha256"), Sha256());
}

// Every device gets what the encoder wrote, and the checksum is of that: the ADPCM file spoilt
// in place while the transfers run changes nothing that is sent.
TEST_F(ParallelLoadTest, EveryDeviceGetsWhatWasWrittenNotTheFileReadBack) {
    QProcess process;
    process.setReadChannel(QProcess::StandardError);
    // Slow writes (the later delay counts), so that the file is spoilt while every transfer runs.
    StartCli(process, LoadArgs({"--virtual-devices", "3", "--all", "--json",
                                "--virtual-write-delay-us", "2000"}));
    QString err;
    ReadErrUntil(process, err, [](const QString& e) { return CountLinesWith(e, "10% sent") >= 3; });
    ASSERT_FALSE(err.contains("transfer completed")) << "spoilt only after the transfers";
    const QByteArray written = ReadAll(Path("clip.adpcm"));
    const QString writtenSha256 = Sha256();
    WriteAll(Path("clip.adpcm"), QByteArray(written.size() / 2, '\x5A'));
    ASSERT_TRUE(process.waitForFinished(HangGuardMs));
    err += QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 0) << err.toStdString();
    EXPECT_EQ(written.size(), 20000);
    EXPECT_EQ(Received(), QList<QByteArray>(3, written));
    const TJsonLines json = ParseJsonLines(QString::fromUtf8(process.readAllStandardOutput()));
    ASSERT_EQ(json.Transfers.size(), 3);
    for (const QJsonObject& transfer : json.Transfers)
        EXPECT_EQ(transfer.value("sha256"), writtenSha256);
    EXPECT_EQ(json.Summary.value("sha256"), writtenSha256);
}

// The second of three devices leaves or fails after 20 reports; the other two complete.
TEST_F(ParallelLoadTest, OneDeviceEndingMidTransferEndsAlone) {
    const struct {
        QStringList Fault;
        QString Reason;
    } cases[] = {
        {{"--virtual-unplug-after", "20"}, "the device was removed"},
        {{"--virtual-fail-after", "20"}, "a write to the device failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Reason.toStdString());
        QDir(Path("received")).removeRecursively();
        ASSERT_TRUE(QDir(FDir.path()).mkdir("received"));
        const TRun run = RunCli(LoadArgs(QStringList{"--virtual-devices", "3", "--all", "--json",
                                                     "--virtual-faulty-device", "2"} +
                                         c.Fault));
        ASSERT_TRUE(run.Exited);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(Received(), QList<QByteArray>(2, Sent()));
        EXPECT_EQ(CountLinesWith(run.Err, "virtual:2: transfer terminated: " + c.Reason), 1)
            << run.Err.toStdString();
        EXPECT_EQ(CountLinesWith(run.Err, "transfer completed"), 2) << run.Err.toStdString();
        EXPECT_FALSE(run.Err.contains("virtual:2: transfer completed"));
        EXPECT_TRUE(run.Err.contains("orvane-cli: 2 completed, 1 terminated, 0 failed"));

        const TJsonLines json = ParseJsonLines(run.Out);
        ASSERT_EQ(json.Transfers.size(), 3);
        const QJsonObject ended = json.Transfers.value("virtual:2");
        EXPECT_EQ(ended.value("result"), "terminated");
        EXPECT_EQ(ended.value("reason"), c.Reason);
        // Twenty reports of 64 stream bytes, the first four being the length.
        EXPECT_EQ(ended.value("bytesSent").toInteger(), 20 * 64 - 4);
        EXPECT_EQ(ended.value("bytes").toInteger(), Sent().size());
        for (const QString device : {"virtual:1", "virtual:3"})
            EXPECT_EQ(json.Transfers.value(device).value("result"), "completed");
        EXPECT_EQ(json.Summary.value("terminated"), 1);
    }
}

struct TWatchCase {
    const char* Name;
    QStringList More;
    int Completed;
};

class WatchTest : public ParallelLoadTest, public ::testing::WithParamInterface<TWatchCase> {};

// virtual:1 is there at start and leaves after 20 reports; it comes back as another device,
// and with the second case one more arrives. --count ends the watch once those completed.
TEST_P(WatchTest, LoadsArrivalsAndReArrivalsUntilTheCount) {
    const TWatchCase& c = GetParam();
    const TRun run = RunCli(LoadArgs(
        QStringList{"--watch", "--json", "--virtual-devices", "1", "--virtual-faulty-device", "1",
                    "--virtual-unplug-after", "20", "--virtual-replug-after-ms", "50", "--count",
                    QString::number(c.Completed)} +
        c.More));
    ASSERT_TRUE(run.Exited);
    EXPECT_EQ(run.ExitCode, 1) << "one transfer was terminated";
    EXPECT_EQ(Received(), QList<QByteArray>(c.Completed, Sent()));
    EXPECT_EQ(CountLinesWith(run.Err, "virtual:1: transfer terminated: the device was removed"), 1)
        << run.Err.toStdString();
    EXPECT_EQ(CountLinesWith(run.Err, "transfer completed"), c.Completed);
    EXPECT_TRUE(run.Err.contains(
        QStringLiteral("orvane-cli: %1 completed, 1 terminated, 0 failed").arg(c.Completed)));

    const TJsonLines json = ParseJsonLines(run.Out);
    EXPECT_EQ(json.Lines, c.Completed + 2);
    EXPECT_EQ(json.Transfers.size(), c.Completed + 1) << "each on a path of its own";
    EXPECT_EQ(json.Transfers.value("virtual:1").value("result"), "terminated");
    int completed = 0;
    for (const QJsonObject& transfer : json.Transfers) {
        if (transfer.value("result") == "completed") {
            ++completed;
            EXPECT_EQ(transfer.value("bytesSent").toInteger(), Sent().size());
        }
    }
    EXPECT_EQ(completed, c.Completed);
    EXPECT_EQ(json.Summary.value("completed"), c.Completed);
    EXPECT_EQ(json.Summary.value("terminated"), 1);
}

// A sanitizer keeps its own records of every thread that ran (a transfer runs on a thread of its
// own), which grow with the loads whatever the program frees.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SanitizerRecordsGrow = true;
#else
constexpr bool SanitizerRecordsGrow = false;
#endif

// The program's resident memory in KiB, 0 when it cannot be read.
long ResidentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// A station's shift: one --watch serves devices that arrive, take a 40 KB stream and leave, for
// thousands of loads. What it keeps of a device is released once its result is reported, so
// resident memory after the 5000th load is within 2 MiB of what it was after the 500th (keeping
// every device grew it by about 140 KB each).
TEST_F(ParallelLoadTest, WatchMemoryDoesNotGrowWithTheDevicesServed) {
    WriteWav(Path("station.wav"), 80000);
    QProcess process;
    process.setReadChannel(QProcess::StandardOutput);
    StartCli(process, {"load", Path("station.wav"), "--watch", "--json", "--virtual-devices", "4",
                       "--virtual-cycle-ms", "0"});
    constexpr int Early = 500;
    constexpr int Late = 5000;
    int completed = 0;
    long early = 0;
    long late = 0;
    QSet<QString> devices;
    while (completed < Late && process.state() == QProcess::Running &&
           (process.canReadLine() || process.waitForReadyRead(HangGuardMs))) {
        while (process.canReadLine() && completed < Late) {
            const QJsonObject line = QJsonDocument::fromJson(process.readLine()).object();
            ASSERT_EQ(line.value("result").toString(), "completed")
                << QJsonDocument(line).toJson().toStdString();
            EXPECT_EQ(line.value("bytesSent").toInteger(), 40000);
            devices.insert(line.value("device").toString());
            if (++completed == Early)
                early = ResidentKiB(process.processId());
        }
    }
    late = ResidentKiB(process.processId());
    QString err;
    ASSERT_TRUE(SignalAndWait(process, SIGINT, err));
    ASSERT_EQ(completed, Late) << err.right(2000).toStdString();
    EXPECT_EQ(devices.size(), Late) << "each load on a device of its own";
    ASSERT_GT(early, 0);
    if (SanitizerRecordsGrow)
        GTEST_SKIP() << "the loads all completed; memory is not measured under a sanitizer";
    EXPECT_LE(late - early, 2048) << "KiB after " << Early << " loads: " << early << ", after "
                                  << Late << ": " << late;
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, WatchTest,
    ::testing::Values(TWatchCase{"ReArrival", {}, 1},
                      TWatchCase{"ReArrivalAndNewcomer", {"--virtual-plug-after-ms", "100"}, 2}),
    [](const auto& info) { return std::string(info.param.Name); });

// With --serial only the listed devices are loaded, at start and on arrival; each other one is
// named once and left alone. A (at start) and the serial-less third (arriving) are passed over,
// B (at start) and D (arriving later) loaded.
TEST_F(ParallelLoadTest, WatchLoadsOnlyTheListedSerials) {
    const TRun run =
        RunCli(LoadArgs({"--watch", "--json", "--virtual-devices", "2", "--virtual-plug-after-ms",
                         "50", "--virtual-plug-after-ms", "100", "--virtual-serials", "A,B,,D",
                         "--serial", "D,B", "--count", "2"}));
    ASSERT_TRUE(run.Exited);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(Received(), QList<QByteArray>(2, Sent()));
    EXPECT_EQ(CountLinesWith(run.Err, "orvane-cli: A: serial not asked for; left alone"), 1)
        << run.Err.toStdString();
    EXPECT_EQ(CountLinesWith(run.Err, "orvane-cli: virtual:3: no serial number; left alone"), 1)
        << run.Err.toStdString();
    EXPECT_EQ(CountLinesWith(run.Err, "left alone"), 2);
    for (const QString serial : {"B", "D"})
        EXPECT_EQ(CountLinesWith(run.Err, "orvane-cli: " + serial + ": transfer completed"), 1);
    EXPECT_TRUE(run.Err.contains("orvane-cli: 2 completed, 0 terminated, 0 failed"));

    const TJsonLines json = ParseJsonLines(run.Out);
    EXPECT_EQ(json.Transfers.keys(), QStringList({"virtual:2", "virtual:4"}));
    EXPECT_EQ(json.Transfers.value("virtual:2").value("serial"), "B");
    EXPECT_EQ(json.Transfers.value("virtual:4").value("serial"), "D");
    EXPECT_EQ(json.Summary.value("completed"), 2);
}

// Ctrl-C ends a watch that has nothing running with success and its summary.
TEST_F(ParallelLoadTest, WatchEndsOnCtrlCWithASummary) {
    QProcess process;
    process.setReadChannel(QProcess::StandardError);
    StartCli(process, LoadArgs({"--watch", "--virtual-devices", "2"}));
    QString err;
    ReadErrUntil(process, err, [](const QString& text) {
        return CountLinesWith(text, "transfer completed") >= 2;
    });
    ASSERT_EQ(CountLinesWith(err, "transfer completed"), 2) << err.toStdString();
    ASSERT_TRUE(SignalAndWait(process, SIGINT, err));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(err.contains("orvane-cli: 2 completed, 0 terminated, 0 failed"))
        << err.toStdString();
    EXPECT_EQ(Received(), QList<QByteArray>(2, Sent()));
}

} // namespace
