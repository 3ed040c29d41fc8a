#include "CliTestSupport.h"
#include "OrvaneVersion.h"

#include <QFile>

using namespace clitest;

namespace {

struct TUsageCase {
    QStringList Args;
    QString Message;
};

class UsageTest : public CliTest {};

// {FILE} and {DIR} stand for a valid WAV file and an existing folder.
TEST_F(UsageTest, WrongUsageEndsWithTwoAndSaysWhy) {
    const QString wav = Path("a.wav");
    WriteWav(wav, 100);
    const TUsageCase cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"--bogus"}, "Unknown option 'bogus'"},
        {{"check"}, "no file given"},
        {{"check", "--bogus", wav}, "Unknown option 'bogus'"},
        {{"encode"}, "expects one FILE"},
        {{"encode", wav, wav}, "expects one FILE"},
        {{"encode", wav, "-o"}, "Missing value after '-o'"},
        {{"decode"}, "expects one FILE"},
        {{"devices", "extra"}, "unexpected argument 'extra'"},
        {{"devices", "--virtual-devices", "two"}, "--virtual-devices expects a number"},
        {{"devices", "--virtual-devices", "4294967295"}, "at most 2147483647 virtual devices"},
        {{"devices", "--virtual-devices", "2147483647", "--virtual-device"},
         "at most 2147483647 virtual devices"},
        {{"load"}, "expects one FILE"},
        {{"load", wav, "--device", "virtual:1", "--all", "--virtual-device"},
         "--device and --all exclude each other"},
        {{"load", wav, "--save-received", FDir.path()}, "need --virtual-device"},
        {{"load", wav, "--virtual-device", "--save-received", Path("none")}, "no such directory"},
        {{"load", wav, "--virtual-device", "--virtual-write-delay-us", "-5"},
         "--virtual-write-delay-us expects"},
        {{"load", wav, "--virtual-device", "--virtual-unplug-after", "0"},
         "--virtual-unplug-after expects"},
        {{"load", wav, "--watch", "--device", "virtual:1", "--virtual-device"},
         "--device and --watch exclude each other"},
        {{"load", wav, "--watch", "--sequential", "--virtual-device"},
         "--sequential and --watch exclude each other"},
        {{"load", wav, "--watch", "--count", "0", "--virtual-device"},
         "--count expects a number from 1 up"},
        {{"load", wav, "--all", "--count", "2", "--virtual-device"}, "--count needs --watch"},
        {{"load", wav, "--virtual-device", "--virtual-fail-after", "x"},
         "--virtual-fail-after expects"},
        {{"load", wav, "--virtual-device", "--virtual-faulty-device", "0"},
         "--virtual-faulty-device expects"},
        {{"load", wav, "--virtual-device", "--virtual-plug-after-ms", "soon"},
         "--virtual-plug-after-ms expects"},
        {{"load", wav, "--virtual-plug-after-ms", "10"}, "need --virtual-device"},
    };
    for (const TUsageCase& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TRun run = RunCli(c.Args);
        ASSERT_TRUE(run.Exited);
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_TRUE(run.Err.contains(c.Message)) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains("--help")) << run.Err.toStdString();
        EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
    }
    // Nothing was encoded on the way.
    EXPECT_FALSE(QFile::exists(Path("a.adpcm")));
}

TEST_F(UsageTest, HelpOnEveryCommandShowsItsUsageAndOptions) {
    const struct {
        QStringList Args;
        QString Usage;
        QString Detail;
    } cases[] = {
        {{"--help"}, "Usage: orvane-cli [options] COMMAND", "devices [--all]"},
        {{"check", "--help"}, "Usage: orvane-cli check [options] FILE...", "16-bit mono"},
        {{"encode", "-h"}, "Usage: orvane-cli encode [options] FILE", "--output <OUT>"},
        {{"decode", "--help"}, "Usage: orvane-cli decode [options] FILE", "hello_recovered.wav"},
        {{"devices", "--help"}, "Usage: orvane-cli devices [options]", "--virtual-devices <N>"},
        {{"load", "--help"}, "Usage: orvane-cli load [options] FILE", "--save-received <DIR>"},
        {{"--help", "load"}, "Usage: orvane-cli load [options] FILE", "--virtual-write-delay-us"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TRun run = RunCli(c.Args);
        ASSERT_TRUE(run.Exited);
        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_TRUE(run.Out.startsWith(c.Usage)) << run.Out.toStdString();
        EXPECT_TRUE(run.Out.contains(c.Detail)) << run.Out.toStdString();
        EXPECT_TRUE(run.Err.isEmpty()) << run.Err.toStdString();
    }
}

TEST_F(UsageTest, VersionIsTheProjectVersion) {
    const TRun run = RunCli({"--version"});
    ASSERT_TRUE(run.Exited);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, QStringLiteral("orvane-cli " ORVANE_VERSION "\n"));
}

} // namespace
