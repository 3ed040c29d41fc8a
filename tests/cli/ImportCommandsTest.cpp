// convert, say, voices, load --convert and the check's hint, run as processes on files that
// libsndfile writes.

#include "CliTestSupport.h"
#include "SoundFixtures.h"
#include "import/SpeechNames.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>

using namespace clitest;

namespace {

// The fixture adds a tone writer built on the sound fixtures and a name-sorted listing of the
// plain files in the test folder. Tests use the listing to prove that a run left exactly the
// expected files.
class ImportCommandsTest : public CliTest {
protected:
    // One second of a 1 kHz tone at a quarter of full scale.
    void WriteTone(const QString& path, int format, int rate, int channels) {
        std::string error;
        // The frame count equals the rate, so every file lasts one second whatever its rate. The
        // helper fills error when writing fails, and the assertion shows that message.
        ASSERT_TRUE(audiotest::WriteSound(path.toStdString(), format, rate, channels, rate,
                                          audiotest::Tone(1000.0, rate, 0.25), error))
            << error;
    }
    QStringList FilesHere() const { return QDir(FDir.path()).entryList(QDir::Files, QDir::Name); }
};

// Of the three inputs, the text file is refused on standard error and the exit code is 1. The two
// sound files are still converted, each reported on its own line and written as its base name plus
// _8k.wav.
TEST_F(ImportCommandsTest, ConvertPrintsALineAFileAndWritesLoadableSources) {
    const QString flac = Path("voice.flac");
    const QString wav = Path("take.wav");
    const QString text = Path("notes.txt");
    WriteTone(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44100, 2);
    WriteTone(wav, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1);
    WriteAll(text, "not sound at all");

    const TRun run = RunCli({"convert", flac, text, wav});
    ASSERT_TRUE(run.Exited);
    EXPECT_EQ(run.ExitCode, 1);
    const QStringList lines = run.Out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << run.Out.toStdString();
    // The tone peaks at 0.25, and 20·log10(0.25) ≈ −12.04 dBFS, so raising it to −1 dBFS takes
    // about +11.0 dB. The 24-bit stereo 44.1 kHz source ends as 8000 Hz 16-bit mono and is marked
    // dithered.
    EXPECT_EQ(lines[0], flac + " -> " + Path("voice_8k.wav") +
                            ": FLAC (Free Lossless Audio Codec), Signed 24 bit PCM, 44100 Hz, "
                            "2 channels, 1.000 s -> 8000 Hz 16-bit mono, 1.000 s, peak -1 dBFS "
                            "(+11.0 dB), dithered");
    EXPECT_TRUE(lines[1].startsWith(wav + " -> " + Path("take_8k.wav") + ": WAV (Microsoft), "))
        << lines[1].toStdString();
    EXPECT_EQ(run.Err, "orvane-cli: " + text +
                           ": not a sound file that can be read (Format not recognised.)\n");

    // Both outputs pass the check, and the listing shows that nothing else was created.
    const TRun check = RunCli({"check", Path("voice_8k.wav"), Path("take_8k.wav")});
    EXPECT_EQ(check.ExitCode, 0) << check.Err.toStdString();
    EXPECT_EQ(FilesHere(),
              (QStringList{"notes.txt", "take.wav", "take_8k.wav", "voice.flac", "voice_8k.wav"}));
}

TEST_F(ImportCommandsTest, ConvertOptionsChooseTheOutputLevelAndTrim) {
    const QString wav = Path("in.wav");
    WriteTone(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1);
    const QString out = Path("elsewhere.wav");
    // A steady tone has no silence to cut, so trim reports 0.000 s. The -o option replaces the
    // default in_8k.wav name, which is therefore never written.
    const TRun run = RunCli({"convert", wav, "-o", out, "--level", "loudness=-20", "--trim"});
    ASSERT_TRUE(run.Exited);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains(", loudness -20.0 LUFS (")) << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains("trimmed 0.000 s of silence")) << run.Out.toStdString();
    EXPECT_TRUE(QFile::exists(out));
    EXPECT_FALSE(QFile::exists(Path("in_8k.wav")));

    // --level off keeps the level and says so at the end of its line.
    const TRun off = RunCli({"convert", wav, "--level", "off"});
    EXPECT_EQ(off.ExitCode, 0) << off.Err.toStdString();
    EXPECT_TRUE(off.Out.endsWith(", level unchanged\n")) << off.Out.toStdString();
}

// Each bad command line exits 2, points to --help, prints nothing on standard output and leaves
// only a.wav. It runs from the test folder so that any default output name would land there. A
// positive loudness, a non-numeric speed and a speed above 450 are all refused.
TEST_F(ImportCommandsTest, WrongUsageEndsWithTwoAndWritesNothing) {
    const QString wav = Path("a.wav");
    WriteTone(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1);
    const struct {
        QStringList Args;
        QString Message;
    } cases[] = {
        {{"convert"}, "convert: no file given"},
        {{"convert", wav, wav, "-o", Path("x.wav")}, "convert: -o takes one FILE"},
        {{"convert", wav, "--level", "loud"}, "--level expects peak, loudness"},
        {{"convert", wav, "--level", "loudness=+3"}, "--level expects peak, loudness"},
        {{"say"}, "say: expects one TEXT or --text-file F"},
        {{"say", "a", "b"}, "say: expects one TEXT or --text-file F"},
        {{"say", "hi", "--text-file", wav}, "say: expects one TEXT or --text-file F"},
        {{"say", "hi", "--speed", "fast"}, "--speed expects 80 to 450 words a minute"},
        {{"say", "hi", "--speed", "1000"}, "--speed expects 80 to 450 words a minute"},
        {{"voices", "en"}, "voices: unexpected argument 'en'"},
        {{"load", wav, "--convert", "--bogus"}, "unknown option '--bogus'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TRun run = RunCli(c.Args, FDir.path());
        ASSERT_TRUE(run.Exited);
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_TRUE(run.Err.contains(c.Message)) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains("--help")) << run.Err.toStdString();
        EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
        EXPECT_EQ(FilesHere(), QStringList{"a.wav"});
    }
}

// The fast file is sound at the wrong rate and gets the convert hint. The text file has no RIFF
// tag and gets only its error.
TEST_F(ImportCommandsTest, CheckHintsAtConvertOnlyForSound) {
    const QString fast = Path("fast.wav");
    const QString text = Path("text.wav");
    WriteWav(fast, 500, {.SamplesPerSecond = 16000});
    WriteAll(text, QByteArray(100, 'x'));
    const TRun run = RunCli({"check", fast, text});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, QStringLiteral("orvane-cli: %1: Error: Samples rate must 8000\n"
                                      "orvane-cli: %1: 'orvane-cli convert %1' makes a loadable "
                                      "copy\n"
                                      "orvane-cli: %2: Error: No RIFF identifier detected\n")
                           .arg(fast, text));
}

// Without --convert the MP3 is refused and nothing is written. With it, the MP3 becomes
// prompt_8k.wav, which is encoded to prompt_8k.adpcm. The bytes the virtual device received, saved
// as received-1.adpcm, must equal that file.
TEST_F(ImportCommandsTest, LoadConvertLoadsTheConvertedFile) {
    const QString mp3 = Path("prompt.mp3");
    WriteTone(mp3, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2);
    const QString received = Path("received");
    ASSERT_TRUE(QDir().mkdir(received));

    const TRun refused = RunCli({"load", mp3, "--virtual-device"});
    EXPECT_EQ(refused.ExitCode, 1);
    EXPECT_FALSE(QFile::exists(Path("prompt_8k.wav")));

    const TRun run =
        RunCli({"load", mp3, "--convert", "--virtual-device", "--save-received", received});
    ASSERT_TRUE(run.Exited);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(mp3 + ": converted into " + Path("prompt_8k.wav") +
                                 ": MPEG-1/2 Audio, MPEG Layer III, 44100 Hz, 2 channels"))
        << run.Err.toStdString();
    const QByteArray adpcm = ReadAll(Path("prompt_8k.adpcm"));
    EXPECT_FALSE(adpcm.isEmpty());
    EXPECT_EQ(ReadAll(received + "/received-1.adpcm"), adpcm);

    // A file that passes the check is loaded as it is.
    const TRun plain = RunCli({"load", Path("prompt_8k.wav"), "--convert", "--virtual-device"});
    EXPECT_EQ(plain.ExitCode, 0) << plain.Err.toStdString();
    // The file is already loadable, so there is no conversion line and no _8k_8k copy.
    EXPECT_FALSE(plain.Err.contains("converted")) << plain.Err.toStdString();
    EXPECT_FALSE(QFile::exists(Path("prompt_8k_8k.wav")));
}

// The output name comes from the text: lower case, punctuation dropped, words joined by
// underscores, plus _8k.wav, written in the working folder.
TEST_F(ImportCommandsTest, SaySpeaksTextOrATextFileIntoALoadableSource) {
    const TRun run =
        RunCli({"say", "Hello, world! Welcome to the shop.", "--speed", "150"}, FDir.path());
    ASSERT_TRUE(run.Exited);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const QString made = Path("hello_world_welcome_to_the_shop_8k.wav");
    // The voice for the user's language, by the rule the window's Speak follows too.
    std::vector<TVoice> voices;
    // The first tab-separated column of each voices line is a language. DefaultVoiceFor picks
    // among them for the system locale, so the expected voice matches whatever is installed.
    for (const QString& line : RunCli({"voices"}).Out.split('\n', Qt::SkipEmptyParts))
        voices.push_back({line.section('\t', 0, 0).toStdString(), {}});
    const QString voice =
        QString::fromStdString(DefaultVoiceFor(QLocale::system().name().toStdString(), voices));
    EXPECT_TRUE(run.Out.startsWith("hello_world_welcome_to_the_shop_8k.wav: speech (voice " +
                                   voice + ", 150 words a minute)"))
        << run.Out.toStdString();
    // Six words at 150 a minute take about 2.4 s.
    const qint64 seconds = (QFile(made).size() - 44) / 16000;
    // Subtracting a 44-byte header and dividing by 16000 bytes a second (8000 Hz × 2 bytes), with
    // integer division, gives 2 for 2.4 s. Bounds of 1 to 5 leave room for the voice's pace and
    // pauses.
    EXPECT_GE(seconds, 1);
    EXPECT_LE(seconds, 5);
    EXPECT_EQ(RunCli({"check", made}).ExitCode, 0);

    const QString text = Path("greeting.txt");
    WriteAll(text, "Guten Tag");
    // The text file's base name gives greeting_8k.wav.
    const TRun fromFile = RunCli({"say", "--text-file", text, "--voice", "de"});
    EXPECT_EQ(fromFile.ExitCode, 0) << fromFile.Err.toStdString();
    EXPECT_TRUE(QFile::exists(Path("greeting_8k.wav")));

    // An unknown voice fails with exit 1, and the named output is never created.
    const TRun noVoice = RunCli({"say", "hello", "--voice", "xx-none", "-o", Path("x.wav")});
    EXPECT_EQ(noVoice.ExitCode, 1);
    EXPECT_EQ(noVoice.Err, "orvane-cli: " + Path("x.wav") + ": no voice 'xx-none' is installed\n");
    EXPECT_FALSE(QFile::exists(Path("x.wav")));

    // A missing folder names the output path twice: once as the subject and once inside the
    // reason.
    const TRun noFolder = RunCli({"say", "hello", "-o", Path("none/x.wav")});
    EXPECT_EQ(noFolder.ExitCode, 1);
    EXPECT_EQ(noFolder.Err, "orvane-cli: " + Path("none/x.wav") + ": cannot write " +
                                Path("none/x.wav") + ": No such file or directory\n");
}

// Each line is a language, a tab, then a name. English may carry a suffix after a hyphen, so the
// regular expression allows one, while German must appear as plain de.
TEST_F(ImportCommandsTest, VoicesListsLanguageAndName) {
    const TRun run = RunCli({"voices"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains(QRegularExpression("(^|\n)en(-[a-z0-9-]+)?\tEnglish")))
        << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains("\nde\tGerman\n")) << run.Out.toStdString();
}

} // namespace
