/*
 * Runs the tool with RunCli and checks how it reads its arguments: every help text must match a
 * recorded file byte for byte, an option's value must be found however it is joined to the option,
 * and file names must be told apart from options. Usage errors end with exit code 2 and a "Try"
 * hint on standard error, while a file that cannot be opened ends with 1.
 */
#include "CliTestSupport.h"

#include <QDir>
#include <QFile>

using namespace clitest;

namespace {

class ArgumentsTest : public CliTest {};

QString ExpectedHelp(const QString& name) {
    // The recorded text lives in the directory given by the compile-time ORVANE_CLI_HELP_DIR, one
    // file per name plus ".txt", with "orvane-cli" holding the general help.
    QFile file(QStringLiteral(ORVANE_CLI_HELP_DIR "/%1.txt").arg(name));
    // A file that fails to open is reported with its name, but the test goes on; the empty text it
    // then returns makes the comparison fail as well.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    return QString::fromUtf8(file.readAll());
}

// Scripts and manuals quote the help: it stays as it is, to the byte.
TEST_F(ArgumentsTest, EveryHelpIsTheRecordedText) {
    const QStringList commands = {"check",   "encode", "decode", "devices", "load",
                                  "convert", "say",    "voices", "preview"};
    // With no command, both spellings must print the program's general help.
    for (const QStringList& args : {QStringList{"--help"}, QStringList{"-h"}}) {
        const TRun run = RunCli(args);
        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_EQ(run.Out, ExpectedHelp("orvane-cli"));
    }
    for (const QString& command : commands) {
        SCOPED_TRACE(command.toStdString());
        // "--help" placed before the command name must still give that command's own help, not the
        // general one.
        for (const QStringList& args : {QStringList{command, "--help"}, QStringList{command, "-h"},
                                        QStringList{"--help", command}}) {
            const TRun run = RunCli(args);
            ASSERT_TRUE(run.Exited);
            EXPECT_EQ(run.ExitCode, 0);
            EXPECT_EQ(run.Out, ExpectedHelp(command));
            EXPECT_TRUE(run.Err.isEmpty()) << run.Err.toStdString();
        }
    }
}

// However the value is joined to its option, it is the same value: never "=out.adpcm".
TEST_F(ArgumentsTest, AnOptionsValueMaySitInEveryUsualPlace) {
    const QString wav = Path("a.wav");
    WriteWav(wav, 400);
    const QString out = Path("out.adpcm");
    const QStringList spellings[] = {
        {"encode", wav, "-o", out},         {"encode", wav, "-o" + out},
        {"encode", wav, "-o=" + out},       {"encode", wav, "--output", out},
        {"encode", wav, "--output=" + out}, {"encode", "--output", out, wav},
        {"encode", "-o", out, "--", wav},
    };
    for (const QStringList& args : spellings) {
        SCOPED_TRACE(args.join(' ').toStdString());
        // Removed before each spelling so that each one must write the output file itself.
        QFile::remove(out);
        const TRun run = RunCli(args);
        ASSERT_TRUE(run.Exited);
        EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        EXPECT_TRUE(QFile::exists(out));
        // Only the source and the output may be in the folder; a file named "=out.adpcm", or a
        // default a.adpcm beside the source, would make three.
        EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files).size(), 2);
    }
}

// A file name is taken as it is written, brackets, commas and a leading dash after "--" too;
// a dash with a digit is an option nobody has.
TEST_F(ArgumentsTest, FileNamesAreTakenAsWrittenAndStrayOptionsAreRefused) {
    const QString bracketed = Path("[take,2].wav");
    WriteWav(bracketed, 300);
    const TRun check = RunCli({"check", bracketed});
    EXPECT_EQ(check.ExitCode, 0) << check.Err.toStdString();
    EXPECT_TRUE(check.Out.startsWith(bracketed + ":\n")) << check.Out.toStdString();

    // After "--", "-5.wav" is a file name. No such file exists, so the run ends with 1 as a file
    // error naming it, not with 2 as an unknown option.
    const TRun dashed = RunCli({"check", "--", "-5.wav"}, FDir.path());
    EXPECT_EQ(dashed.ExitCode, 1);
    EXPECT_TRUE(dashed.Err.startsWith("orvane-cli: -5.wav: ")) << dashed.Err.toStdString();

    // Each row pairs arguments with the start of the expected error. For "-qz" only the first
    // letter, '-q', is named.
    const struct {
        QStringList Args;
        QString Message;
    } refused[] = {
        {{"check", "-5"}, "unknown option '-5'"},
        {{"check", "-qz", bracketed}, "unknown option '-q'"},
        {{"devices", "--all=yes"}, "unexpected value after '--all'"},
        {{"decode", "--force=1", bracketed}, "unexpected value after '--force'"},
        {{"encode", bracketed, "--output"}, "missing value after '--output'"},
        {{"--bogus", "check", bracketed}, "unknown option '--bogus'"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TRun run = RunCli(c.Args);
        EXPECT_EQ(run.ExitCode, 2);
        // The message is followed on the next line by the hint that begins "Try '".
        EXPECT_TRUE(run.Err.startsWith("orvane-cli: " + c.Message + "\nTry '"))
            << run.Err.toStdString();
        EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
    }
}

} // namespace
