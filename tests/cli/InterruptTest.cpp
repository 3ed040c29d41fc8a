#include "CliTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <csignal>
#include <functional>
#include <unistd.h>

using namespace clitest;

namespace {

class InterruptTest : public CliTest, public ::testing::WithParamInterface<int> {};

// A slow device and a long file: the signal arrives while most reports are still to go.
TEST_P(InterruptTest, SignalEndsTheTransferAsTerminated) {
    const QString wav = Path("long.wav");
    WriteWav(wav, 1048568);
    ASSERT_TRUE(QDir(FDir.path()).mkdir("received"));

    QProcess process;
    process.setReadChannel(QProcess::StandardError);
    StartCli(process, {"load", wav, "--virtual-device", "--virtual-write-delay-us", "2000",
                       "--decoded", "--save-received", Path("received")});
    QString err;
    ReadErrUntil(process, err, [](const QString& e) { return e.contains("% sent"); });
    ASSERT_TRUE(err.contains("virtual:1: 10% sent")) << err.toStdString();

    ASSERT_TRUE(SignalAndWait(process, GetParam(), err));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(err.contains("virtual:1: transfer terminated: interrupted")) << err.toStdString();
    EXPECT_FALSE(err.contains("100% sent")) << err.toStdString();
    EXPECT_TRUE(QDir(Path("received")).isEmpty());
    EXPECT_FALSE(QFile::exists(Path("long_recovered.wav")));
}

// Every transfer of a parallel load ends as terminated, and none completes.
TEST_P(InterruptTest, SignalEndsEveryParallelTransfer) {
    const QString wav = Path("long.wav");
    WriteWav(wav, 1048568);
    ASSERT_TRUE(QDir(FDir.path()).mkdir("received"));

    QProcess process;
    process.setReadChannel(QProcess::StandardError);
    StartCli(process, {"load", wav, "--all", "--virtual-devices", "3", "--virtual-write-delay-us",
                       "2000", "--save-received", Path("received")});
    QString err;
    const auto started = [](const QString& text) {
        return text.contains("virtual:1: 10% sent") && text.contains("virtual:2: 10% sent") &&
               text.contains("virtual:3: 10% sent");
    };
    ReadErrUntil(process, err, started);
    ASSERT_TRUE(started(err)) << err.toStdString();

    ASSERT_TRUE(SignalAndWait(process, GetParam(), err));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    for (const QString device : {"virtual:1", "virtual:2", "virtual:3"})
        EXPECT_EQ(CountLinesWith(err, device + ": transfer terminated: interrupted"), 1)
            << err.toStdString();
    EXPECT_FALSE(err.contains("transfer completed")) << err.toStdString();
    EXPECT_TRUE(err.contains("orvane-cli: 0 completed, 3 terminated, 0 failed"));
    EXPECT_TRUE(QDir(Path("received")).isEmpty());
}

// One device after another: the signal ends the running transfer, and the devices that never
// began are counted as skipped, in the line and in the JSON summary.
TEST_P(InterruptTest, SignalInASequentialLoadCountsTheDevicesSkipped) {
    const QString wav = Path("long.wav");
    WriteWav(wav, 1048568);

    QProcess process;
    process.setReadChannel(QProcess::StandardError);
    StartCli(process, {"load", wav, "--all", "--sequential", "--json", "--virtual-devices", "3",
                       "--virtual-write-delay-us", "2000"});
    QString err;
    ReadErrUntil(process, err, [](const QString& e) { return e.contains("virtual:1: 10% sent"); });
    ASSERT_TRUE(err.contains("virtual:1: 10% sent")) << err.toStdString();

    ASSERT_TRUE(SignalAndWait(process, GetParam(), err));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(err.contains("orvane-cli: 0 completed, 1 terminated, 0 failed, 2 skipped"))
        << err.toStdString();
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("\"skipped\":2"))) << out.toStdString();
    EXPECT_FALSE(err.contains("virtual:2")) << err.toStdString();
}

// A signal while a thousand devices are being set up ends the load at once: the transfers begun
// end as terminated, the others are counted as skipped, and none completes.
TEST_P(InterruptTest, SignalWhileAThousandDevicesAreSetUp) {
    const QString wav = Path("long.wav");
    WriteWav(wav, 100000);

    QProcess process;
    process.setReadChannel(QProcess::StandardError);
    StartCli(process, {"load", wav, "--all", "--virtual-devices", "1024",
                       "--virtual-write-delay-us", "2000"});
    QString err;
    ReadErrUntil(process, err, [](const QString& e) { return e.contains("sending"); });
    ASSERT_TRUE(err.contains("sending")) << err.toStdString();

    ASSERT_TRUE(SignalAndWait(process, GetParam(), err));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_FALSE(err.contains("transfer completed")) << err.right(2000).toStdString();
    const QRegularExpressionMatch summary =
        QRegularExpression(
            "orvane-cli: 0 completed, (\\d+) terminated, 0 failed(, (\\d+) skipped)?\n")
            .match(err);
    ASSERT_TRUE(summary.hasMatch()) << err.right(2000).toStdString();
    EXPECT_EQ(summary.captured(1).toInt() + summary.captured(3).toInt(), 1024);
    EXPECT_EQ(CountLinesWith(err, "transfer terminated: interrupted"), summary.captured(1).toInt());
}

// Waits until `busy` holds of the running program; false when it ended first.
bool WaitUntilBusy(QProcess& process, const std::function<bool(qint64 pid)>& busy) {
    for (int waited = 0; waited < HangGuardMs; ++waited) {
        if (busy(process.processId()))
            return true;
        if (process.waitForFinished(1))
            return false;
    }
    return false;
}

// A hidden file in `folder`: an output being written under its temporary name.
bool HasTemporaryFile(const QString& folder) {
    return !QDir(folder)
                .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)
                .filter(QRegularExpression("^\\."))
                .isEmpty();
}

// The program has `path` open (it is reading it).
bool HasOpen(qint64 pid, const QString& path) {
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QFileInfo& fd :
         QDir(fds).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (fd.symLinkTarget() == path)
            return true;
    }
    return false;
}

// Processor time the program has used, user and system, in clock ticks.
long CpuTicks(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = stat.readAll().split(')').value(1).split(' ');
    return fields.value(12).toLong() + fields.value(13).toLong();
}

struct TWritingCase {
    const char* Name;
    QStringList Args;                     // {OUT} stands for the output
    QString What;                         // the interrupted work, as the message names it
    std::function<bool(qint64 pid)> Busy; // true once the work is under way
};

// Every command that writes a file ends on the signal between two blocks, with 130 or 143: it
// says what was interrupted, removes its temporary file and leaves a file already there as it
// was; with none there, none appears.
TEST_P(InterruptTest, SignalEndsAWritingCommandAndLeavesNothingBehind) {
    const QString work = Path("work");
    ASSERT_TRUE(QDir(FDir.path()).mkdir("work"));
    const QString wav = Path("long.wav");
    WriteWav(wav, 1040000); // 130 s: seconds for the search encoder
    const QString adpcm = Path("long.adpcm");
    WriteAll(adpcm, QByteArray(50000000, 'w')); // 200 MB of WAV data to decode
    const QString cd = Path("cd.wav");
    WriteWav(cd, 2 * 44100 * 600, {.SamplesPerSecond = 44100, .Channels = 2});
    const QString text = Path("long.txt");
    QByteArray words;
    for (int i = 0; i < 600; ++i)
        words += "the quick brown fox jumps over the lazy dog ";
    WriteAll(text, words);

    const auto temporary = [&](qint64) { return HasTemporaryFile(work); };
    const TWritingCase cases[] = {
        {"encode", {"encode", wav, "--encoder", "search", "-o", "{OUT}"}, "encoding", temporary},
        {"decode", {"decode", adpcm, "-o", "{OUT}"}, "decoding", temporary},
        {"convert",
         {"convert", cd, "--level", "loudness", "-o", "{OUT}"},
         "converting " + cd,
         [&](qint64 pid) { return HasOpen(pid, cd); }},
        {"say",
         {"say", "--text-file", text, "-o", "{OUT}"},
         "speaking",
         [&](qint64 pid) { return CpuTicks(pid) * 1000 / ::sysconf(_SC_CLK_TCK) >= 200; }},
        {"load's encoding",
         {"load", wav, "--encoder", "search", "-o", "{OUT}", "--virtual-device"},
         "encoding",
         temporary},
    };
    for (const TWritingCase& c : cases) {
        for (const bool earlier : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (earlier ? ", over an earlier file" : ""));
            const QString out = work + "/out";
            QFile::remove(out);
            if (earlier)
                WriteAll(out, "earlier");
            QStringList args = c.Args;
            args.replaceInStrings("{OUT}", out);
            QProcess process;
            StartCli(process, args);
            ASSERT_TRUE(WaitUntilBusy(process, c.Busy))
                << process.readAllStandardError().toStdString();
            QString err;
            ASSERT_TRUE(SignalAndWait(process, GetParam(), err));
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), 128 + GetParam());
            EXPECT_TRUE(err.contains(
                QStringLiteral("orvane-cli: %1: %2 interrupted; %3\n")
                    .arg(out, c.What,
                         earlier ? "the file there is left as it was" : "nothing was written")))
                << err.toStdString();
            EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
            EXPECT_EQ(QDir(work).entryList(QDir::Files | QDir::Hidden),
                      earlier ? QStringList{"out"} : QStringList{});
            if (earlier) {
                EXPECT_EQ(ReadAll(out), "earlier");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                             return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

} // namespace
