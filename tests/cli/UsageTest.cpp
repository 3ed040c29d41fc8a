/*
 * Runs the built command line through RunCli and checks how it answers wrong usage, help requests,
 * version and chatter from Qt and the libraries below it. Wrong usage must end with exit code 2, a
 * message naming the cause and a pointer to --help on standard error, and nothing on standard
 * output. Help must go to standard output with exit code 0 and an empty standard error. Table
 * cases are traced with SCOPED_TRACE of their arguments so a failure names the command line. Input
 * files and folders come from the CliTest fixture through Path, FDir and WriteWav.
 */
#include "CliTestSupport.h"
#include "OrvaneVersion.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

using namespace clitest;

namespace {

// One wrong command line and a piece of text its standard error must contain; Message is matched
// as a substring, not as the whole output.
struct TUsageCase {
    QStringList Args;
    QString Message;
};

// Adds nothing to CliTest; it exists so the tests share that fixture's folder and helpers.
class UsageTest : public CliTest {};

// {FILE} and {DIR} stand for a valid WAV file and an existing folder.
TEST_F(UsageTest, WrongUsageEndsWithTwoAndSaysWhy) {
    // A real input file, so the FILE cases fail on their options rather than on a missing file.
    const QString wav = Path("a.wav");
    WriteWav(wav, 100);
    // The expected messages show how the virtual count is reached: --virtual-devices plus one per
    // --virtual-device or --virtual-plug-after-ms. For example, 1023 with two plug-afters makes
    // 1025, over the limit of 1024, and 1 with one plug-after makes 2, so three serials are too
    // many. The limit is also probed with 4294967295 and 2147483647, which sit at the edges of
    // 32-bit counts. An empty serial is refused whether it is the whole value, in the middle
    // ("A,,B") or at the end ("A,").
    const TUsageCase cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"check"}, "no file given"},
        {{"check", "--bogus", wav}, "unknown option '--bogus'"},
        {{"encode"}, "expects one FILE"},
        {{"encode", wav, wav}, "expects one FILE"},
        {{"encode", wav, "-o"}, "missing value after '-o'"},
        {{"decode"}, "expects one FILE"},
        {{"devices", "extra"}, "unexpected argument 'extra'"},
        {{"devices", "--virtual-devices", "two"}, "--virtual-devices expects a number"},
        {{"devices", "--virtual-devices", "4294967295"}, "at most 1024 virtual devices"},
        {{"devices", "--virtual-devices", "2147483647", "--virtual-device"},
         "at most 1024 virtual devices"},
        {{"devices", "--virtual-devices", "1025"}, "at most 1024 virtual devices"},
        {{"devices", "--virtual-devices", "1024", "--virtual-device"},
         "at most 1024 virtual devices"},
        {{"load", wav, "--virtual-devices", "1023", "--virtual-plug-after-ms", "1",
          "--virtual-plug-after-ms", "2"},
         "at most 1024 virtual devices"},
        {{"load", wav, "--virtual-devices", "100000"}, "at most 1024 virtual devices"},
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
        {{"load", wav, "--sequential", "--virtual-device"}, "--sequential needs --all or --serial"},
        {{"load", wav, "--serial", "A", "--device", "virtual:1", "--virtual-device"},
         "--device and --serial exclude each other"},
        {{"load", wav, "--serial", "A", "--all", "--virtual-device"},
         "--all and --serial exclude each other"},
        {{"load", wav, "--serial", "", "--virtual-device"},
         "--serial expects serial numbers, not an empty one"},
        {{"load", wav, "--serial", "A,,B", "--virtual-device"},
         "--serial expects serial numbers, not an empty one"},
        {{"load", wav, "--serial", "A,", "--virtual-device"},
         "--serial expects serial numbers, not an empty one"},
        {{"load", wav, "--serial"}, "missing value after '--serial'"},
        {{"load", wav, "--virtual-serials", "A"}, "--virtual-serials needs --virtual-device"},
        {{"devices", "--virtual-serials", "A"}, "--virtual-serials needs --virtual-device"},
        {{"devices", "--virtual-device", "--virtual-serials", "A,B"},
         "--virtual-serials gives 2 serial numbers for 1 virtual devices"},
        {{"load", wav, "--virtual-devices", "1", "--virtual-plug-after-ms", "5",
          "--virtual-serials", "A,B,C"},
         "--virtual-serials gives 3 serial numbers for 2 virtual devices"},
        {{"preview", wav, "--encoder", "best"}, "--encoder must be 'search' or 'reference'"},
        {{"load", wav, "--virtual-device", "--virtual-fail-after", "x"},
         "--virtual-fail-after expects"},
        {{"load", wav, "--virtual-device", "--virtual-faulty-device", "0"},
         "--virtual-faulty-device expects"},
        {{"load", wav, "--virtual-device", "--virtual-plug-after-ms", "soon"},
         "--virtual-plug-after-ms expects"},
        {{"load", wav, "--virtual-plug-after-ms", "10"}, "need --virtual-device"},
        {{"load", wav, "--watch", "--virtual-cycle-ms", "0"}, "need --virtual-device"},
        {{"load", wav, "--virtual-device", "--virtual-cycle-ms", "-1"},
         "--virtual-cycle-ms expects a number of milliseconds"},
    };
    // ASSERT_TRUE on Exited ends the whole test at the first run that hangs or crashes, so the
    // cases after it do not run.
    for (const TUsageCase& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TRun run = RunCli(c.Args);
        ASSERT_TRUE(run.Exited);
        EXPECT_EQ(run.ExitCode, 2);
        // Only the expected fragment is checked, so the wording around it may change without
        // breaking the test.
        EXPECT_TRUE(run.Err.contains(c.Message)) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains("--help")) << run.Err.toStdString();
        // A usage error must leave standard output empty, so a script that reads it gets nothing
        // instead of partial output.
        EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
    }
    // Nothing was encoded on the way.
    EXPECT_FALSE(QFile::exists(Path("a.adpcm")));
}

// Each case gives the arguments, the text standard output must start with, and one detail that
// must appear somewhere in that output. The cases cover the short form -h and --help put before
// the command ("--help load"), which must show the same page as "load --help".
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
        // Help is not an error, so standard error must stay empty.
        EXPECT_TRUE(run.Err.isEmpty()) << run.Err.toStdString();
    }
}

// The command line speaks in its own voice: Qt's --help-all is not offered, and what Qt and the
// libraries below it say (the sound server's client, say) shows only with --verbose.
TEST_F(UsageTest, QtSpeaksOnlyWithVerbose) {
    // The program's own help must not offer Qt's help-all or Qt-specific options, but it must list
    // --verbose.
    const TRun help = RunCli({"--help"});
    EXPECT_FALSE(help.Out.contains("help-all")) << help.Out.toStdString();
    EXPECT_FALSE(help.Out.contains("Qt specific")) << help.Out.toStdString();
    EXPECT_TRUE(help.Out.contains("--verbose")) << help.Out.toStdString();

    const QString wav = Path("a.wav");
    WriteWav(wav, 800);
    // Dropping XDG_RUNTIME_DIR and pointing PULSE_SERVER at a socket path that does not exist
    // stops the sound client from reaching any server. This makes --play fail the same way on
    // every machine and gives the client something to complain about.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/orvane-test"));
    // The same run is made twice, and the only difference is that --verbose is put before the
    // command.
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "verbose" : "quiet");
        QStringList args = {"preview", wav, "--play"};
        if (verbose)
            args.prepend("--verbose");
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(ORVANE_CLI_PATH), args);
        ASSERT_TRUE(process.waitForFinished(HangGuardMs));
        // SkipEmptyParts keeps the final newline from counting as an extra line.
        const QStringList lines = QString::fromLocal8Bit(process.readAllStandardError())
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Failing to play is a runtime failure, so it exits with 1, not with the 2 used for wrong
        // usage.
        EXPECT_EQ(process.exitCode(), 1);
        // Quiet: the one line that says why nothing was played, in the program's own words.
        if (!verbose) {
            ASSERT_EQ(lines.size(), 1) << lines.join('|').toStdString();
            EXPECT_TRUE(lines[0].startsWith("orvane-cli: " + wav + ": No audio output"))
                << lines[0].toStdString();
        } else {
            // Only the number of lines is checked in verbose mode; what the libraries say is not
            // pinned down.
            EXPECT_GT(lines.size(), 1) << lines.join('|').toStdString();
        }
    }
}

// The whole of standard output is compared, so even one extra space or line breaks the test.
TEST_F(UsageTest, VersionIsTheProjectVersion) {
    const TRun run = RunCli({"--version"});
    ASSERT_TRUE(run.Exited);
    EXPECT_EQ(run.ExitCode, 0);
    // ORVANE_VERSION is a string literal that the compiler joins to the two literals around it.
    EXPECT_EQ(run.Out, QStringLiteral("orvane-cli " ORVANE_VERSION "\n"));
}

} // namespace
