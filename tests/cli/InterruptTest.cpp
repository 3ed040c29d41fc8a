#include "CliTestSupport.h"

#include <QDir>
#include <QRegularExpression>

#include <csignal>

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

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                             return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

} // namespace
