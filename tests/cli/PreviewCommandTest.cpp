// orvane-cli preview as a user runs it: the quality line, the PNG and the usage errors.

#include "CliTestSupport.h"
#include "preview/PreviewFigures.h"
#include "preview/PreviewSound.h"

#include <QImage>
#include <QRegularExpression>

#include <cmath>

namespace {

using clitest::CliTest;
using clitest::RunCli;

// 16-bit samples after a canonical header.
void WriteSamples(const QString& path, const std::vector<int16_t>& samples) {
    // Each sample is appended low byte first, as little-endian PCM needs; -2 (0xFFFE) becomes the
    // bytes FE FF.
    QByteArray data;
    for (const int16_t s : samples)
        data.append(char(s & 0xFF)).append(char((s >> 8) & 0xFF));
    QByteArray header("RIFF");
    // put appends the low `bytes` bytes of value, least significant first; put(16000, 4) appends
    // 80 3E 00 00.
    const auto put = [&header](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            header.append(char((value >> (8 * i)) & 0xFF));
    };
    // The RIFF size counts everything after its own field: 4 bytes of "WAVE", 8 + 16 of the fmt
    // chunk and 8 of the data chunk header, hence data plus 36.
    put(uint32_t(data.size()) + 36, 4);
    header.append("WAVEfmt ");
    // The fmt chunk: 16 bytes long, format 1 (PCM), one channel, 8000 samples per second, 16000
    // bytes per second (8000 × 2), block align 2 and 16 bits per sample.
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(8000, 4);
    put(16000, 4);
    put(2, 2);
    put(16, 2);
    header.append("data");
    put(uint32_t(data.size()), 4);
    clitest::WriteAll(path, header + data);
}

// `toneSeconds` of a loud tone, then `silentSeconds` of silence.
std::vector<int16_t> ToneThenSilence(double toneSeconds, double silentSeconds) {
    // The vector starts all zero over the whole length, so only the tone part is overwritten and
    // the rest stays silent; (1.5, 0.5) gives 16000 samples, of which the first 12000 carry tone.
    std::vector<int16_t> samples(std::size_t((toneSeconds + silentSeconds) * 8000), 0);
    // An amplitude of 16000 against a full scale of 32768 puts the peak at 20·log10(16000/32768) ≈
    // -6.2 dBFS, the figure the patterns below expect.
    for (std::size_t i = 0; i < std::size_t(toneSeconds * 8000); ++i)
        samples[i] = int16_t(std::lround(16000 * std::sin(double(i) * 0.3)));
    return samples;
}

class PreviewCommandTest : public CliTest {};

TEST_F(PreviewCommandTest, QualityLines) {
    // The cap falls at 1048568 samples, 131.071 s at 8000 Hz, so a 131.5 s source loses 131.5 -
    // 131.071 = 0.429 s, shown as 0.43; silence has no signal to measure, hence -inf and n/a.
    const struct {
        const char* Name;
        std::vector<int16_t> Samples;
        const char* Pattern;
    } cases[] = {
        {"tone", ToneThenSilence(1.5, 0.5),
         R"(^2\.00 s, peak -6\.2 dBFS, SNR [1-9]\d\.\d dB, segmental SNR [1-9]\d\.\d dB, cap cuts nothing\n$)"},
        {"silence", std::vector<int16_t>(8000, 0),
         R"(^1\.00 s, peak -inf dBFS, SNR n/a, segmental SNR n/a, cap cuts nothing\n$)"},
        {"past the cap", ToneThenSilence(1, 130.5),
         R"(^131\.50 s, peak -6\.2 dBFS, SNR \d+\.\d dB, segmental SNR \d+\.\d dB, cap cuts the last 0\.43 s\n$)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString source = Path(QStringLiteral("%1.wav").arg(c.Name));
        WriteSamples(source, c.Samples);
        const clitest::TRun run = RunCli({QStringLiteral("preview"), source});
        ASSERT_TRUE(run.Exited);
        EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        // The pattern is anchored at both ends, so standard output must be exactly one line ending
        // in a newline.
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.Pattern)).match(run.Out).hasMatch())
            << run.Out.toStdString();
    }
}

// The quality line is the one of the encoder a load would use: the window's Best sound is
// --encoder search.
TEST_F(PreviewCommandTest, QualityLineFollowsTheEncoder) {
    // 12000 samples, 1.5 s: a slowly swelling tone plus a quieter fast component, so that the two
    // encoders give different lines.
    std::vector<int16_t> samples(12000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            int16_t(std::lround(9000 * std::sin(double(i) * 0.07) * std::sin(double(i) * 0.0011) +
                                3000 * std::sin(double(i) * 1.9)));
    const QString source = Path(QStringLiteral("voice.wav"));
    WriteSamples(source, samples);
    const struct {
        QStringList More;
        TEncoderChoice Choice;
    } cases[] = {
        {{}, TEncoderChoice::Reference},
        {{"--encoder", "reference"}, TEncoderChoice::Reference},
        {{"--encoder", "search"}, TEncoderChoice::Search},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.More.join(' ').toStdString());
        const clitest::TRun run = RunCli(QStringList{QStringLiteral("preview"), source} + c.More);
        ASSERT_TRUE(run.Exited);
        EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        // The expected line comes from the same preview functions run in this process, so the
        // check holds for whatever figures they produce; no --encoder must give the Reference
        // choice.
        const std::string expected =
            QualityLine(MeasurePreview(TPreviewSound(samples, c.Choice))) + "\n";
        EXPECT_EQ(run.Out.toStdString(), expected);
    }
}

// A second of tone then a second of silence: the left half of both lanes shows the signal, the
// right half nothing but the flat line.
TEST_F(PreviewCommandTest, PngShowsTheSignalAndOnlyTheSignal) {
    const QString source = Path(QStringLiteral("half.wav"));
    WriteSamples(source, ToneThenSilence(1, 1));
    // The second size has an odd width and height: half is then 1333 / 2 = 666, and the lanes are
    // 239 pixels tall together.
    for (const QSize size : {QSize(400, 200), QSize(1333, 257)}) {
        SCOPED_TRACE(size.width());
        const QString png = Path(QStringLiteral("out-%1.png").arg(size.width()));
        const clitest::TRun run =
            RunCli({QStringLiteral("preview"), source, QStringLiteral("--png"), png,
                    QStringLiteral("--width"), QString::number(size.width()),
                    QStringLiteral("--height"), QString::number(size.height())});
        ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        const QImage image(png);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), size);

        // The 18 rows at the bottom hold the time axis; the two lanes share what is above, each
        // taking half.
        const int lanes = size.height() - 18; // the time axis below them
        const int half = size.width() / 2;
        // marked counts the non-white pixels of column x from y0 up to, but not including, y1.
        const auto marked = [&image](int x, int y0, int y1) {
            int count = 0;
            for (int y = y0; y < y1; ++y)
                count += image.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
            return count;
        };
        // In each lane the rows from middle - 2 to middle + 2, where the flat line lies, and the
        // lane's first and last rows are left out of the count.
        for (const auto& [top, bottom] : {std::pair{0, lanes / 2}, std::pair{lanes / 2, lanes}}) {
            const int middle = (top + bottom) / 2;
            int signalColumns = 0;
            // Clear of the lane's title in the top left corner.
            for (int x = size.width() / 8; x < half - 2; ++x)
                signalColumns +=
                    marked(x, top + 1, middle - 2) + marked(x, middle + 3, bottom - 1) > 0 ? 1 : 0;
            // Every column of the tone half past the title must show signal; at width 400 that is
            // x from 50 to 197, 148 columns.
            EXPECT_EQ(signalColumns, half - 2 - size.width() / 8);
            // The right half is checked from 8 pixels past the middle, leaving room around the
            // point where the tone ends.
            for (int x = half + 8; x < size.width(); ++x) {
                EXPECT_EQ(marked(x, top + 1, middle - 2), 0) << x;
                EXPECT_EQ(marked(x, middle + 3, bottom - 1), 0) << x;
            }
        }
    }
}

// A source past the cap with a full-scale stretch from 20 s to 30 s: red only above those columns,
// the cap's orange line only at 131.071 s.
TEST_F(PreviewCommandTest, PngMarksFullScaleAndTheCap) {
    // 1048568 samples up to the cap plus 9 s more gives 1120568, which ToneThenSilence(140, 0.071)
    // also gives: 1120000 + 568.
    const std::size_t total = 1048568 + 8000 * 9; // 140.071 s
    // Every 100th sample from 20 s to 30 s is set to full scale, the last one at 239900.
    std::vector<int16_t> samples = ToneThenSilence(140, 0.071);
    for (std::size_t i = 20 * 8000; i < 30 * 8000; i += 100)
        samples[i] = 32767;
    ASSERT_EQ(samples.size(), total);
    const QString source = Path(QStringLiteral("long.wav"));
    WriteSamples(source, samples);
    const QString png = Path(QStringLiteral("long.png"));
    const clitest::TRun run = RunCli({QStringLiteral("preview"), source, QStringLiteral("--png"),
                                      png, QStringLiteral("--width"), QStringLiteral("1000")});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const QImage image(png);
    // Only the width is given; the height of 400 is what the command uses when none is asked for.
    ASSERT_EQ(image.size(), QSize(1000, 400));

    // columnsWith lists, in rising order, each x with at least one pixel of exactly that colour
    // above the time axis.
    const auto columnsWith = [&image](QRgb colour) {
        std::vector<int> columns;
        for (int x = 0; x < image.width(); ++x) {
            for (int y = 0; y < image.height() - 18; ++y) {
                if (image.pixel(x, y) == colour) {
                    columns.push_back(x);
                    break;
                }
            }
        }
        return columns;
    };
    // 1120.568 samples per column: the first spike at 160000 falls in column 142, the last at
    // 239900 in column 214.
    const double perColumn = double(total) / 1000;
    const std::vector<int> red = columnsWith(qRgb(220, 0, 0));
    ASSERT_FALSE(red.empty());
    EXPECT_EQ(red.front(), int(20 * 8000 / perColumn));
    EXPECT_EQ(red.back(), int((30 * 8000 - 100) / perColumn));
    // The red columns must run without a gap from the first to the last.
    EXPECT_EQ(red.size(), std::size_t(red.back() - red.front() + 1));

    // The dashed line runs down both lanes at the cap; elsewhere only its label's letters.
    const int capColumn = int(1048568 / perColumn);
    const int lanes = image.height() - 18;
    for (int x = 0; x < image.width(); ++x) {
        int orange = 0;
        for (int y = 0; y < lanes; ++y)
            orange += image.pixel(x, y) == qRgb(230, 120, 0) ? 1 : 0;
        // The cap sits in column int(1048568 / 1120.568) = 935; its two neighbours are checked
        // neither way.
        if (x == capColumn) {
            // The line is dashed, so only a third of the lanes' height is asked of it.
            EXPECT_GE(orange, lanes / 3);
        } else if (std::abs(x - capColumn) > 1) {
            EXPECT_LT(orange, 20) << x;
        }
    }
}

// Usage errors end with 2 and failures to read or write with 1; in no case may the PNG appear.
TEST_F(PreviewCommandTest, WrongUsesWriteNothing) {
    const QString source = Path(QStringLiteral("tone.wav"));
    WriteSamples(source, ToneThenSilence(0.1, 0));
    const QString bad = Path(QStringLiteral("bad.wav"));
    clitest::WriteAll(bad, QByteArray("not a wav file at all, but long enough for a header"));
    const QString png = Path(QStringLiteral("out.png"));
    const struct {
        QStringList Args;
        int Exit;
        const char* Message;
    } cases[] = {
        {{source, "--png", png, "--width", "0"}, 2, "--width and --height take"},
        {{source, "--png", png, "--height", "tall"}, 2, "--width and --height take"},
        {{source, "--width", "300"}, 2, "need --png"},
        {{}, 2, "expects one FILE"},
        {{source, source}, 2, "expects one FILE"},
        {{bad, "--png", png}, 1, "No RIFF identifier"},
        {{source, "--png", Path("no-such-folder/out.png")},
         1,
         "cannot write the PNG file (No such file or directory)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const clitest::TRun run = RunCli(QStringList{QStringLiteral("preview")} + c.Args);
        ASSERT_TRUE(run.Exited);
        EXPECT_EQ(run.ExitCode, c.Exit);
        EXPECT_TRUE(run.Err.contains(QString::fromLatin1(c.Message))) << run.Err.toStdString();
        EXPECT_FALSE(QFile::exists(png));
    }
}

// Nothing to play on: a clear message and a failure, not a silent success.
TEST_F(PreviewCommandTest, PlayWithoutAudioOutputFails) {
    const QString source = Path(QStringLiteral("tone.wav"));
    WriteSamples(source, ToneThenSilence(0.1, 0));
    // The pulse server is pointed at a socket that does not exist, so no audio output can be
    // opened; it is removed straight after the run so that later tests do not see it.
    qputenv("PULSE_SERVER", "unix:/nonexistent/orvane-test");
    const clitest::TRun run = RunCli({QStringLiteral("preview"), source, QStringLiteral("--play")});
    qunsetenv("PULSE_SERVER");
    ASSERT_TRUE(run.Exited);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("No audio output"))) << run.Err.toStdString();
}

} // namespace
