// The preview's model: the device sound against the literal codec on the bytes the device
// receives, the pixel columns' peaks and full-scale marks, the cap, and the quality figures
// against sums worked out here.

#include "AudioTestSupport.h"
#include "SystemReasons.h"
#include "preview/PreviewFigures.h"
#include "preview/PreviewSound.h"
#include "preview/WaveformPeaks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <filesystem>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using audiotest::AudioFilesTest;
using audiotest::Bytes;

class PreviewSoundTest : public AudioFilesTest {};

// Every tail the converter treats apart (none, a lone byte, a sample, a sample and a byte), and
// odd and even sample counts: the device sound is the literal decode of the converter's bytes.
TEST_F(PreviewSoundTest, DeviceSoundIsTheDecodedAdpcmStream) {
    for (const std::size_t dataBytes : {0u, 1u, 2u, 3u, 4u, 5u, 998u, 1001u, 4096u, 4099u}) {
        SCOPED_TRACE(dataBytes);
        const Bytes data = audiotest::RandomBytes(dataBytes, uint32_t(dataBytes) + 7);
        audiotest::WriteFile(Path("source.wav"), audiotest::WavFile(data));

        std::vector<int16_t> samples;
        const TResult read = TPreviewSound::ReadSource(Path("source.wav"), samples);
        ASSERT_TRUE(read.Ok()) << read.Reason;
        const TPreviewSound sound(std::move(samples));

        const std::vector<int16_t> expected =
            audiotest::ReferenceDecode(audiotest::ReferenceAdpcm(data));
        EXPECT_EQ(sound.Device(), expected);
        EXPECT_EQ(sound.SentSamples(), sound.Source().size());
        EXPECT_FALSE(sound.Cut());
    }
}

TEST_F(PreviewSoundTest, LongerSourceIsCutWhereTheTransferEnds) {
    const std::size_t extra = 8000 + 3;
    const Bytes data = audiotest::RandomBytes(2 * (TPreviewSound::CapSamples + extra), 99);
    std::vector<int16_t> samples(data.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(data[2 * i] | (data[2 * i + 1] << 8));
    const TPreviewSound sound(samples);

    Bytes adpcm = audiotest::ReferenceAdpcm(data);
    adpcm.resize(524284); // what one transfer carries
    EXPECT_EQ(sound.Device(), audiotest::ReferenceDecode(adpcm));
    EXPECT_EQ(sound.SentSamples(), 1048568u);
    EXPECT_TRUE(sound.Cut());

    const TPreviewFigures figures = MeasurePreview(sound);
    EXPECT_EQ(figures.CutSamples, extra);
    EXPECT_DOUBLE_EQ(figures.DeviceSeconds, 131.071);
    EXPECT_NE(QualityLine(figures).find("cap cuts the last 1.00 s"), std::string::npos)
        << QualityLine(figures);
}

// Only a regular file is read, and none larger than the preview takes, with the reason why not.
TEST_F(PreviewSoundTest, UnreadableSourcesAreErrorsWithTheirReason) {
    audiotest::WriteFile(Path("huge.wav"), {});
    std::filesystem::resize_file(Path("huge.wav"), 44 + 2 * TPreviewSound::MaxSourceSamples + 2);
    struct TCase {
        std::string Path;
        TFileError Error;
        std::string Reason;
    };
    std::vector<TCase> cases = {
        {Path("missing.wav"), TFileError::CannotRead, MissingFileReason()},
        {Path("huge.wav"), TFileError::TooLarge, "more than 28800000 samples"},
    };
#if !defined(__EMSCRIPTEN__) &&                                                                    \
    !defined(_WIN32) // node shows a FIFO as a plain file; no FIFO on Windows
    ASSERT_EQ(::mkfifo(Path("fifo.wav").c_str(), 0600), 0);
    cases.push_back({Path("fifo.wav"), TFileError::CannotRead, "a FIFO, not a regular file"});
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        std::vector<int16_t> samples{1, 2, 3};
        const TResult read = TPreviewSound::ReadSource(c.Path, samples);
        EXPECT_EQ(read.Error, c.Error);
        EXPECT_EQ(read.Reason, c.Reason);
        EXPECT_EQ(read.Path, c.Path);
        EXPECT_TRUE(samples.empty());
    }
}

// The device sound is what the chosen encoder's codes decode to, an odd count ending in the
// empty high nibble of the last byte.
TEST(PreviewEncoderTest, TheChosenEncoderDecidesTheCodes) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> noise(-9000, 9000);
    std::vector<int16_t> samples(2001);
    for (int16_t& s : samples)
        s = int16_t(noise(rng));
    for (const TEncoderChoice choice : {TEncoderChoice::Reference, TEncoderChoice::Search}) {
        const TPreviewSound sound(samples, choice);
        LiteralImaCodec codec;
        std::vector<int16_t> expected;
        for (uint8_t code : EncodeCodes(samples, choice))
            expected.push_back(codec.Decode(code));
        expected.push_back(codec.Decode(0));
        EXPECT_EQ(sound.Device(), expected);
    }
    EXPECT_NE(TPreviewSound(samples, TEncoderChoice::Search).Device(),
              TPreviewSound(samples, TEncoderChoice::Reference).Device());
}

struct PeakCase {
    const char* Name;
    std::size_t Span;
    int Columns;
};

// 1000 samples of silence with a spike at every column's first and last sample and a full-scale
// stretch; each column must hold exactly its own spikes.
TEST(WaveformPeaksTest, ColumnsHoldTheirOwnSamples) {
    const PeakCase cases[] = {{"even", 1000, 10},
                              {"uneven", 1000, 7},
                              {"shared axis", 2500, 9},
                              {"wider than the clip", 1000, 1500}};
    for (const PeakCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<int16_t> samples(1000, 0);
        std::vector<int16_t> high(std::size_t(c.Columns), 0);
        std::vector<int16_t> low(std::size_t(c.Columns), 0);
        // Boundaries worked out apart from the code: column k starts at floor(k * span / columns).
        for (int k = 0; k < c.Columns; ++k) {
            const std::size_t first = std::size_t(std::floor(double(k) * c.Span / c.Columns));
            const std::size_t next = std::size_t(std::floor(double(k + 1) * c.Span / c.Columns));
            const std::size_t last = std::max(next, first + 1) - 1;
            if (first >= samples.size())
                break;
            samples[first] = int16_t(100 + k);
            high[std::size_t(k)] = int16_t(100 + k);
            if (last > first && last < samples.size()) {
                samples[last] = int16_t(-200 - k);
                low[std::size_t(k)] = int16_t(-200 - k);
            }
        }
        // The clipped stretch: 600..619 at the top, one sample at the bottom at 950.
        for (std::size_t i = 601; i < 619; ++i)
            samples[i] = 32767;
        samples[950] = -32768;

        const std::vector<TColumnPeak> peaks = ColumnPeaks(samples, c.Span, c.Columns);
        ASSERT_EQ(peaks.size(), std::size_t(c.Columns));
        for (int k = 0; k < c.Columns; ++k) {
            SCOPED_TRACE(k);
            const std::size_t first = std::size_t(std::floor(double(k) * c.Span / c.Columns));
            const std::size_t next = std::size_t(std::floor(double(k + 1) * c.Span / c.Columns));
            const std::size_t end = std::max(next, first + 1);
            const TColumnPeak& p = peaks[std::size_t(k)];
            if (first >= samples.size()) {
                EXPECT_TRUE(p.Empty);
                continue;
            }
            ASSERT_FALSE(p.Empty);
            if (end - first == 1) { // a column that shows one sample shows it whole
                EXPECT_EQ(p.Max, samples[first]);
                EXPECT_EQ(p.Min, samples[first]);
                EXPECT_EQ(p.Clipped, samples[first] == 32767 || samples[first] == -32768);
            } else {
                const bool top = first < 619 && end > 601;
                const bool bottom = first <= 950 && end > 950;
                EXPECT_EQ(p.Max, top ? 32767 : high[std::size_t(k)]);
                EXPECT_EQ(p.Min, bottom ? -32768 : low[std::size_t(k)]);
                EXPECT_EQ(p.Clipped, top || bottom);
            }
            if (next > first) {
                EXPECT_EQ(ColumnOf(first, c.Span, c.Columns), k);
                EXPECT_EQ(ColumnOf(next - 1, c.Span, c.Columns), k);
            }
        }
    }
}

// Segments of constant magnitude, so that every energy is a product worked out by hand:
//   A  0..159   +-1000, error 10        -> 40 dB
//   B  160..319 silence, error +-5      -> left out
//   C  320..479 +-100, error 1000       -> -20 dB, clamped to -10
//   D  480..559 +-2000, exact (80 samples, the short last segment) -> infinite, clamped to 60
TEST(PreviewFiguresTest, SnrAndSegmentalSnrOfAKnownError) {
    std::vector<int16_t> source;
    std::vector<int16_t> device;
    const auto add = [&](int count, int magnitude, int error) {
        for (int i = 0; i < count; ++i) {
            const int s = i % 2 ? -magnitude : magnitude;
            source.push_back(int16_t(s));
            device.push_back(int16_t(s + (i % 2 && magnitude == 0 ? -error : error)));
        }
    };
    add(160, 1000, 10);
    add(160, 0, 5);
    add(160, 100, 1000);
    add(80, 2000, 0);

    const TPreviewFigures f = MeasurePreview(source, device);
    const double signal = 160.0 * 1000 * 1000 + 160.0 * 100 * 100 + 80.0 * 2000 * 2000;
    const double noise = 160.0 * 10 * 10 + 160.0 * 5 * 5 + 160.0 * 1000 * 1000;
    ASSERT_TRUE(f.Snr.has_value());
    EXPECT_NEAR(*f.Snr, 10 * std::log10(signal / noise), 1e-9);
    ASSERT_TRUE(f.SegmentalSnr.has_value());
    EXPECT_EQ(f.Segments, 3u);
    EXPECT_NEAR(*f.SegmentalSnr, (40.0 - 10.0 + 60.0) / 3, 1e-9);
    EXPECT_NEAR(f.PeakDbfs, 20 * std::log10(2000.0 / 32768), 1e-9);
    EXPECT_DOUBLE_EQ(f.SourceSeconds, 560.0 / 8000);
    EXPECT_EQ(f.CutSamples, 0u);
    EXPECT_EQ(QualityLine(f),
              "0.07 s, peak -24.3 dBFS, SNR 4.8 dB, segmental SNR 30.0 dB, cap cuts nothing");
}

struct LineCase {
    const char* Name;
    std::vector<int16_t> Source;
    std::vector<int16_t> Device;
    const char* Line;
};

TEST(PreviewFiguresTest, LinesForTheEdges) {
    const LineCase cases[] = {
        {"empty", {}, {}, "0.00 s, peak -inf dBFS, SNR n/a, segmental SNR n/a, cap cuts nothing"},
        {"silent", std::vector<int16_t>(400, 0), std::vector<int16_t>(400, 3),
         "0.05 s, peak -inf dBFS, SNR n/a, segmental SNR n/a, cap cuts nothing"},
        {"exact full scale", std::vector<int16_t>(320, -32768), std::vector<int16_t>(320, -32768),
         "0.04 s, peak 0.0 dBFS, SNR exact, segmental SNR 60.0 dB, cap cuts nothing"},
        // Only the samples the device plays of the source are compared; the rest is cut.
        {"cut", std::vector<int16_t>(8160, 1000), std::vector<int16_t>(160, 1100),
         "1.02 s, peak -30.3 dBFS, SNR 20.0 dB, segmental SNR 20.0 dB, cap cuts the last 1.00 s"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(QualityLine(MeasurePreview(c.Source, c.Device)), c.Line);
    }
}

} // namespace
