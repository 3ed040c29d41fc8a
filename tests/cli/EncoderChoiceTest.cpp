// --encoder on encode and load: the search encoder's stream is written, sent and decoded, and
// the summary names the encoder and the SNR gained on this very file.

#include "CliTestSupport.h"

#include "audio/AdpcmEncoding.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <vector>

using namespace clitest;

namespace {

// Vowel-like bursts: a buzz of gliding pitch that swells and fades, with pauses between.
std::vector<int16_t> VoiceLike(std::size_t count) {
    // Samples are taken at 8000 per second: t is in seconds and phase counts cycles of a
    // fundamental near 110 Hz that glides by 40 Hz.
    std::vector<int16_t> out(count);
    double phase = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = double(i) / 8000.0;
        phase += (110.0 + 40.0 * std::sin(5.0 * t)) / 8000.0;
        // Negative halves of a 3 Hz sine become silence, giving three bursts per second with a
        // pause after each.
        const double envelope = std::max(0.0, std::sin(2 * 3.14159265 * 3.0 * t));
        double v = 0;
        for (int h = 1; h <= 12; ++h)
            v += std::sin(2 * 3.14159265 * h * phase) / h * (h == 4 || h == 9 ? 2.5 : 1.0);
        out[i] = static_cast<int16_t>(std::lround(4000.0 * envelope * v));
    }
    return out;
}

// Writes the given samples as a WAV file. The header is taken from a WriteWav file made with the
// same sample count, and the samples of that file are then replaced by these.
void WriteSamples(const QString& path, const std::vector<int16_t>& samples) {
    const QByteArray pcm(reinterpret_cast<const char*>(samples.data()),
                         qsizetype(samples.size() * 2)); // little-endian, as the test machines
    QString scratch = path + ".tmp";
    WriteWav(scratch, uint32_t(samples.size()));
    // The first 44 bytes are kept as the header; any other header length would join the wrong
    // bytes to the new samples.
    QByteArray wav = ReadAll(scratch).left(44);
    QFile::remove(scratch);
    WriteAll(path, wav + pcm);
}

// Encodes in this process with the same core call the tool is expected to use, so the bytes can be
// compared with the tool's output.
QByteArray Stream(const std::vector<int16_t>& samples, TEncoderChoice choice) {
    const std::vector<uint8_t> stream = EncodeSamples(samples.data(), samples.size(), choice);
    return QByteArray(reinterpret_cast<const char*>(stream.data()), qsizetype(stream.size()));
}

QString Gain(const std::vector<int16_t>& samples) {
    const std::vector<uint8_t> stream =
        EncodeSamples(samples.data(), samples.size(), TEncoderChoice::Search);
    const double gain = MeasureEncoding(samples.data(), samples.size(), stream).GainDb();
    // The gain is written with a plus sign and two decimals, matching the tool's summary.
    return QStringLiteral("+%1").arg(gain, 0, 'f', 2);
}

class EncoderChoiceTest : public CliTest {};

TEST_F(EncoderChoiceTest, EncodeWritesTheChosenEncodersStream) {
    const std::vector<int16_t> samples = VoiceLike(8001);
    const QString wav = Path("voice.wav");
    WriteSamples(wav, samples);
    const QString adpcm = Path("voice.adpcm");
    // 8001 samples round up to 4001 bytes of two samples each, so 8002 samples are reported, and
    // 8002 / 8000 = 1.00025 s is printed as 1.000 s.
    const QString size = adpcm + ": 4001 bytes, 8002 samples, 1.000 s, ";
    const struct {
        QStringList More;
        TEncoderChoice Choice;
        QString Summary;
    } cases[] = {
        {{}, TEncoderChoice::Reference, "reference encoder"},
        {{"--encoder", "reference"}, TEncoderChoice::Reference, "reference encoder"},
        {{"--encoder", "search"},
         TEncoderChoice::Search,
         "search encoder, SNR " + Gain(samples) + " dB over the reference encoder"},
        {{"--encoder=search", "-o", Path("other.bin")},
         TEncoderChoice::Search,
         "search encoder, SNR " + Gain(samples) + " dB over the reference encoder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.More.join(' ').toStdString());
        const TRun run = RunCli(QStringList{"encode", wav} + c.More);
        ASSERT_TRUE(run.Exited);
        EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        // Only the -o case writes elsewhere; its summary names that path in place of the default
        // one.
        const QString written = c.More.contains("-o") ? Path("other.bin") : adpcm;
        EXPECT_EQ(run.Out, QString(size).replace(adpcm, written) + c.Summary + "\n");
        EXPECT_TRUE(run.Err.isEmpty()) << run.Err.toStdString();
        EXPECT_EQ(ReadAll(written), Stream(samples, c.Choice));
    }
    // The two streams differ, and the reference one is the core's reference file.
    EXPECT_NE(Stream(samples, TEncoderChoice::Search), Stream(samples, TEncoderChoice::Reference));
    EXPECT_EQ(Stream(samples, TEncoderChoice::Reference), EncodeInProcess(wav, Path("x.adpcm")));
    // The fixture must gain at least 1 dB, or the test could not tell the two encoders apart.
    EXPECT_TRUE(QRegularExpression(R"(^\+[1-9]\d*\.\d\d$)").match(Gain(samples)).hasMatch())
        << Gain(samples).toStdString() << ": the fixture should gain at least 1 dB";
}

TEST_F(EncoderChoiceTest, LoadSendsAndDecodesTheSearchStream) {
    const std::vector<int16_t> samples = VoiceLike(6000);
    const QString wav = Path("voice.wav");
    WriteSamples(wav, samples);
    ASSERT_TRUE(QDir(FDir.path()).mkdir("received"));
    // load writes its summary line on standard error, with the same encoder wording as encode.
    const TRun run = RunCli({"load", wav, "--encoder", "search", "--virtual-device", "--decoded",
                             "--save-received", Path("received")});
    ASSERT_TRUE(run.Exited);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const QByteArray adpcm = ReadAll(Path("voice.adpcm"));
    EXPECT_EQ(adpcm, Stream(samples, TEncoderChoice::Search));
    EXPECT_EQ(ReadAll(Path("received/received-1.adpcm")), adpcm);
    // What the device plays of the stream sent, not the source.
    EXPECT_EQ(ReadAll(Path("voice_recovered.wav")),
              DecodeInProcess(Path("voice.adpcm"), Path("expected.wav")));
    EXPECT_TRUE(run.Err.contains(Path("voice.adpcm") + ": 3000 bytes, 6000 samples, 0.750 s, " +
                                 "search encoder, SNR " + Gain(samples) +
                                 " dB over the reference encoder\n"))
        << run.Err.toStdString();
}

TEST_F(EncoderChoiceTest, AnUnknownEncoderIsAUsageError) {
    const QString wav = Path("a.wav");
    WriteWav(wav, 100);
    for (const QString& command : {QStringLiteral("encode"), QStringLiteral("load")}) {
        // An empty name given as "--encoder=" is refused too, and the message then quotes it as
        // ''.
        for (const QString& name : {QStringLiteral("fast"), QString()}) {
            SCOPED_TRACE((command + " " + name).toStdString());
            QStringList args{command, wav, "--encoder=" + name};
            if (command == "load")
                args << "--virtual-device";
            const TRun run = RunCli(args);
            ASSERT_TRUE(run.Exited);
            EXPECT_EQ(run.ExitCode, 2);
            EXPECT_TRUE(
                run.Err.contains("--encoder must be 'search' or 'reference', not '" + name + "'"))
                << run.Err.toStdString();
            EXPECT_TRUE(run.Out.isEmpty());
            EXPECT_FALSE(QFile::exists(Path("a.adpcm")));
        }
    }
}

} // namespace
