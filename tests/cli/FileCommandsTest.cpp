/*
 * Runs the command-line program as a separate process on WAV and ADPCM files written into the
 * fixture's temporary folder. Each test checks the exit code, and checks standard output and
 * standard error either word for word or by prefix. Tests build their inputs with WriteWav or
 * WriteAll and run the program through RunCli. Where a file comes out, its bytes are compared with
 * what EncodeInProcess or DecodeInProcess produce from the same input, so the program and the
 * in-process core must agree. Failure cases also check that no output appears and that sources
 * keep their bytes.
 */
#include "CliTestSupport.h"

#include <QDir>

#include <QFile>
#include <QFileInfo>

using namespace clitest;

namespace {

class FileCommandsTest : public CliTest {};

// Once any file fails the exit code is 1. Every file, failing ones included, still gets its own
// 'name:' heading on standard output, in argument order. Only the wrong-rate file gets the convert
// hint on standard error.
TEST_F(FileCommandsTest, CheckPrintsEachFilesValuesAndNamesEachFailure) {
    const QString good = Path("good.wav");
    const QString fast = Path("fast.wav");
    const QString notWav = Path("riff.wav");
    const QString missing = Path("missing.wav");
    WriteWav(good, 500);
    WriteWav(fast, 500, {.SamplesPerSecond = 16000});
    WriteWav(notWav, 500, {.RiffTag = "riff"});

    const TRun one = RunCli({"check", good});
    ASSERT_TRUE(one.Exited);
    EXPECT_EQ(one.ExitCode, 0);
    // The file has 500 samples of 16-bit mono. Data length is 500 × 2 = 1000 and RIFF length is
    // 1000 + 36 = 1036. Bytes per second is 8000 × 2 = 16000.
    EXPECT_EQ(one.Out, good +
                           ":\n\tType: 1\n\tChannels: 1\n\tBits: 16\n\tSamples per second: 8000\n"
                           "\tBytes per second: 16000\n\tAligned: 2\n\tRIFF lenght: 1036\n"
                           "\tData length: 1000\n");
    EXPECT_TRUE(one.Err.isEmpty()) << one.Err.toStdString();

    const TRun all = RunCli({"check", good, fast, notWav, missing});
    ASSERT_TRUE(all.Exited);
    EXPECT_EQ(all.ExitCode, 1);
    // Each rate appears on exactly one line: 8000 from the good file and 16000 from the fast one.
    // The file with the wrong RIFF tag prints no rate line at all.
    EXPECT_EQ(CountLinesWith(all.Out, "Samples per second: 8000"), 1);
    EXPECT_EQ(CountLinesWith(all.Out, "Samples per second: 16000"), 1);
    for (const QString& file : {good, fast, notWav, missing})
        EXPECT_TRUE(all.Out.contains(file + ":\n")) << file.toStdString();
    EXPECT_EQ(all.Err, QStringLiteral(
                           "orvane-cli: %1: Error: Samples rate must 8000\n"
                           "orvane-cli: %1: 'orvane-cli convert %1' makes a loadable copy\n"
                           "orvane-cli: %2: Error: No RIFF identifier detected\n"
                           "orvane-cli: %3: Can't open selected file (No such file or directory)\n")
                           .arg(fast, notWav, missing));
}

// Encoding swaps the extension for .adpcm, whatever the case of .WAV. ADPCM holds two samples a
// byte, so 3001 samples round up to 1501 bytes, which is reported as 3002 samples. 3002 / 8000 =
// 0.37525 s, printed as 0.375.
TEST_F(FileCommandsTest, EncodeWritesTheCoresAdpcmFileBesideTheSource) {
    const QString wav = Path("hello.WAV");
    WriteWav(wav, 3001);
    const TRun run = RunCli({"encode", wav});
    ASSERT_TRUE(run.Exited);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const QString adpcm = Path("hello.adpcm");
    EXPECT_EQ(run.Out, adpcm + ": 1501 bytes, 3002 samples, 0.375 s, reference encoder\n");
    EXPECT_TRUE(run.Err.isEmpty()) << run.Err.toStdString();
    // The file must match, byte for byte, what the in-process encoder writes from the same source.
    EXPECT_EQ(ReadAll(adpcm), EncodeInProcess(wav, Path("expected.adpcm")));

    const QString out = Path("elsewhere.bin");
    // -o only changes where the bytes go, not what they are.
    const TRun named = RunCli({"encode", "-o", out, wav});
    ASSERT_TRUE(named.Exited);
    EXPECT_EQ(named.ExitCode, 0);
    EXPECT_EQ(ReadAll(out), ReadAll(adpcm));
}

// An output whose own name the folder takes is written by every command that writes one, and
// only it is left: its temporary name never makes it too long.
TEST_F(FileCommandsTest, EveryWritingCommandTakesAnOutputNameOfLegalLength) {
    const QString wav = Path("src.wav");
    WriteWav(wav, 2000);
    const QString adpcm = Path("src.adpcm");
    ASSERT_EQ(RunCli({"encode", wav}).ExitCode, 0);
    // The name lengths are 236, 250 and 255 characters. 255 is the name limit of common Linux file
    // systems, so a temporary name built by lengthening the output's name would not fit there.
    for (const int length : {236, 250, 255}) {
        // The name is length − 4 letters plus the four characters of '.out', so the whole name is
        // exactly length characters.
        const QString name = QString(length - 4, QLatin1Char('n')) + QStringLiteral(".out");
        const struct {
            const char* What;
            QStringList Args;
        } cases[] = {
            {"encode", {"encode", wav, "-o", Path(name)}},
            {"decode", {"decode", adpcm, "-o", Path(name)}},
            {"convert", {"convert", wav, "-o", Path(name)}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.What) + " " + std::to_string(length));
            const TRun run = RunCli(c.Args);
            ASSERT_TRUE(run.Exited);
            EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
            EXPECT_TRUE(QFileInfo(Path(name)).size() > 0);
            // Hidden is included so that a leftover dot-file temporary would also be counted.
            EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3)
                << "the source, its ADPCM file and the output, no temporary file";
            // The output is removed so the next case starts from the same three-file count.
            QFile::remove(Path(name));
        }
    }
}

// The output is always written and the exit code stays 0; only the warning changes. 1048568
// samples make 524284 bytes, exactly the limit named in the warning, and pass quietly. 1048570
// samples make 524285 bytes, one over, and warn.
TEST_F(FileCommandsTest, EncodeWarnsOnlyAboveWhatOneTransferCarries) {
    const struct {
        uint32_t Samples;
        bool Warned;
    } cases[] = {{1048568, false}, {1048570, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Samples);
        WriteWav(Path("long.wav"), c.Samples);
        const TRun run = RunCli({"encode", Path("long.wav")});
        ASSERT_TRUE(run.Exited);
        EXPECT_EQ(run.ExitCode, 0);
        // Both sample counts are even, so the byte count is exactly half.
        EXPECT_EQ(QFile(Path("long.adpcm")).size(), qint64(c.Samples / 2));
        EXPECT_EQ(run.Err.contains("warning: longer than one transfer carries (524284 bytes"),
                  c.Warned)
            << run.Err.toStdString();
    }
}

TEST_F(FileCommandsTest, EncodeRefusesWhatItCannotDoAndSaysWhichFile) {
    const QString good = Path("good.wav");
    const QString bad = Path("bad.wav");
    WriteWav(good, 100);
    // Two channels break the 16-bit mono rule named in the first case's message.
    WriteWav(bad, 100, {.Channels = 2});
    const QByteArray goodBytes = ReadAll(good);
    const struct {
        QStringList Args;
        QString Message;
    } cases[] = {
        {{"encode", bad}, bad + ": Error: Samples must be 16-bit mono"},
        {{"encode", Path("missing.wav")},
         Path("missing.wav") + ": Can't open selected file (No such file or directory)"},
        {{"encode", good, "-o", good}, good + ": the output would overwrite the source " + good},
        {{"encode", good, "-o", Path("no/such/dir/x.adpcm")},
         Path("no/such/dir/x.adpcm") + ": cannot write the ADPCM file (No such file or directory)"},
    };
    // Each failure exits 1, prints exactly one prefixed line on standard error and prints nothing
    // on standard output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TRun run = RunCli(c.Args);
        ASSERT_TRUE(run.Exited);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Err, "orvane-cli: " + c.Message + "\n");
        EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
    }
    // The refused stereo source leaves no output beside it. Naming the good source as its own
    // output leaves its bytes unchanged.
    EXPECT_FALSE(QFile::exists(Path("bad.adpcm")));
    EXPECT_EQ(ReadAll(good), goodBytes);
}

// The 777 bytes follow (i × 53) mod 256 so the decoder gets varied input. At two samples a byte
// they decode to 1554 samples, and 1554 / 8000 = 0.19425 s prints as 0.194. The output is the
// source's base name plus _recovered.wav.
TEST_F(FileCommandsTest, DecodeWritesTheCoresWavFile) {
    QByteArray adpcm;
    for (int i = 0; i < 777; ++i)
        adpcm.append(char((i * 53) & 0xFF));
    WriteAll(Path("clip.adpcm"), adpcm);
    const QByteArray expected = DecodeInProcess(Path("clip.adpcm"), Path("expected.wav"));

    const TRun run = RunCli({"decode", Path("clip.adpcm")});
    ASSERT_TRUE(run.Exited);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Out, Path("clip_recovered.wav") + ": 1554 samples, 0.194 s\n");
    EXPECT_EQ(ReadAll(Path("clip_recovered.wav")), expected);

    WriteAll(Path("raw"), adpcm);
    // A relative name with no extension, run from the folder, still gets raw_recovered.wav beside
    // it.
    const TRun other = RunCli({"decode", "raw"}, FDir.path());
    ASSERT_TRUE(other.Exited);
    EXPECT_EQ(other.ExitCode, 0);
    EXPECT_EQ(ReadAll(Path("raw_recovered.wav")), expected);

    // --output is the long form of -o.
    const TRun named = RunCli({"decode", Path("clip.adpcm"), "--output", Path("out.wav")});
    ASSERT_TRUE(named.Exited);
    EXPECT_EQ(named.ExitCode, 0);
    EXPECT_EQ(ReadAll(Path("out.wav")), expected);
}

// A WAV file is plainly no raw ADPCM: decode says what it is and what to run instead, writes
// nothing, and decodes it all the same only when told to.
TEST_F(FileCommandsTest, DecodeRefusesAWavFileUnlessForced) {
    const struct {
        QString Name;
        TWavFormat Format;
    } cases[] = {
        {"greeting.wav", {}},                       // a source the check passes
        {"music.wav", {.SamplesPerSecond = 44100}}, // a WAV file the check refuses
        {"named.adpcm", {}},                        // the header counts, not the name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        WriteWav(Path(c.Name), 400, c.Format);
        // The folder is listed before the refusal so the comparison after it proves the refused
        // run wrote nothing.
        const QStringList before = QDir(FDir.path()).entryList(QDir::Files);
        const TRun refused = RunCli({"decode", Path(c.Name)});
        ASSERT_TRUE(refused.Exited);
        EXPECT_EQ(refused.ExitCode, 1);
        EXPECT_TRUE(refused.Err.startsWith("orvane-cli: " + Path(c.Name) +
                                           ": a WAV file, not raw ADPCM: 'orvane-cli encode"))
            << refused.Err.toStdString();
        EXPECT_TRUE(refused.Err.contains("--force")) << refused.Err.toStdString();
        EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), before);

        // With --force the WAV file is decoded anyway and must match what the in-process decoder
        // makes from the same file.
        const TRun forced = RunCli({"decode", Path(c.Name), "--force", "-o", Path("forced.wav")});
        ASSERT_TRUE(forced.Exited);
        EXPECT_EQ(forced.ExitCode, 0) << forced.Err.toStdString();
        EXPECT_EQ(ReadAll(Path("forced.wav")), DecodeInProcess(Path(c.Name), Path("expected.wav")));
        // Both outputs are removed so every case starts from the same set of files.
        QFile::remove(Path("forced.wav"));
        QFile::remove(Path("expected.wav"));
    }
}

// Messages are checked by prefix only, so a system reason may follow them. The source's ten bytes
// must survive the case that names it as its own output.
TEST_F(FileCommandsTest, DecodeNamesTheFileItCannotUse) {
    WriteAll(Path("clip.adpcm"), QByteArray(10, '\x11'));
    const struct {
        QStringList Args;
        QString Message;
    } cases[] = {
        {{"decode", Path("missing.adpcm")}, Path("missing.adpcm") + ": cannot open"},
        {{"decode", Path("clip.adpcm"), "-o", Path("no/dir/x.wav")},
         Path("no/dir/x.wav") + ": cannot write the WAV file"},
        {{"decode", Path("clip.adpcm"), "-o", Path("clip.adpcm")},
         Path("clip.adpcm") + ": the output would overwrite the source"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TRun run = RunCli(c.Args);
        ASSERT_TRUE(run.Exited);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_TRUE(run.Err.startsWith("orvane-cli: " + c.Message)) << run.Err.toStdString();
    }
    EXPECT_EQ(ReadAll(Path("clip.adpcm")), QByteArray(10, '\x11'));
}

} // namespace
