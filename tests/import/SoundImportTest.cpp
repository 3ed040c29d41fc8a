// The importer on real files that libsndfile writes from generated signals: every output passes
// the WAV check, keeps its length and pitch, follows the level rule and never aliases; bad input
// gets its reason and leaves nothing behind.

#include "import/SoundImport.h"
#include "AudioTestSupport.h"
#include "SoundFixtures.h"
#include "audio/WavHandler.h"

#include <ebur128.h>

#include "SmallDisk.h"
#include "SystemReasons.h"

#include <atomic>
#include <fstream>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace audiotest {
namespace {

using SoundImportTest = AudioFilesTest;

// The files in the test's folder, to prove that nothing else was left there.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

double LoudnessOf(const std::vector<int16_t>& samples) {
    ebur128_state* state = ebur128_init(1, 8000, EBUR128_MODE_I);
    ebur128_add_frames_short(state, samples.data(), samples.size());
    double loudness = 0.0;
    ebur128_loudness_global(state, &loudness);
    ebur128_destroy(&state);
    return loudness;
}

struct FormatCase {
    const char* Name;
    int Format;
    int Rate;
    int Channels;
    bool Dithered; // the source has more than 16 bits
};

// One format of each kind the importer meets: plain and extended PCM, float, companded,
// ADPCM, lossless and lossy codecs, and the Apple containers.
const FormatCase Formats[] = {
    {"wav16_44100_stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, false},
    {"wav_float_48000", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, true},
    {"wavex24_96000", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 96000, 2, true},
    {"wav_ulaw_8000", SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000, 1, false},
    {"wav_alaw_11025", SF_FORMAT_WAV | SF_FORMAT_ALAW, 11025, 1, false},
    {"wav_ima_22050", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 22050, 1, false},
    {"wav_ms_adpcm_16000", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 16000, 2, false},
    {"wav8_unsigned_8000", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1, false},
    {"flac16_48000", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, false},
    {"flac24_44100", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44100, 1, true},
    {"ogg_vorbis_44100", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, true},
    {"ogg_opus_48000", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 1, true},
    {"mp3_44100", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, true},
    {"aiff16_32000", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 32000, 1, false},
    {"caf_double_22050", SF_FORMAT_CAF | SF_FORMAT_DOUBLE, 22050, 1, true},
};

class FormatTest : public AudioFilesTest, public ::testing::WithParamInterface<FormatCase> {};

// A 1 kHz tone at -12 dBFS, 1.5 s: the result is canonical, passes the check, is as long as the
// source within one sample, still 1 kHz, and its loudest sample sits at -1 dBFS.
TEST_P(FormatTest, BecomesACheckedSourceOfTheSameLengthAndPitch) {
    const FormatCase& c = GetParam();
    const std::string source = Path("tone");
    const int64_t frames = c.Rate * 3 / 2;
    std::string error;
    ASSERT_TRUE(
        WriteSound(source, c.Format, c.Rate, c.Channels, frames, Tone(1000.0, c.Rate, 0.25), error))
        << error;
    const int64_t readable = FramesIn(source);
    ASSERT_GT(readable, 0);

    const std::string target = Path("tone_8k.wav");
    const TImportReport report = ImportSound(source, target, {});
    ASSERT_TRUE(report.Ok) << report.Error;
    EXPECT_EQ(report.SourceRate, c.Rate);
    EXPECT_EQ(report.SourceChannels, c.Channels);
    EXPECT_EQ(report.Dithered, c.Dithered);

    std::string info;
    EXPECT_EQ(TWavHandler::CheckWavFile(target.c_str(), info), 0) << info;
    const Bytes wav = ReadFile(target);
    WavHeader canonical;
    canonical.DataLength = uint32_t(wav.size() - 44);
    canonical.RiffLength = canonical.DataLength + 36;
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(Bytes(wav.begin(), wav.begin() + 44), canonical.ToBytes());

    const std::vector<int16_t> samples = SamplesOf(wav);
    EXPECT_EQ(int64_t(samples.size()), report.Samples);
    EXPECT_NEAR(double(samples.size()), double(readable) * 8000.0 / c.Rate, 1.0);
    EXPECT_NEAR(FrequencyOf(samples, 2000, samples.size() - 2000), 1000.0, 2.0);
    EXPECT_LE(PeakOf(samples), 29204); // -1 dBFS
    EXPECT_GE(PeakOf(samples), 29190);
    EXPECT_EQ(FilesIn(Dir), (std::vector<std::string>{"tone", "tone_8k.wav"}));
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTest, ::testing::ValuesIn(Formats),
                         [](const auto& info) { return std::string(info.param.Name); });

// What lies above 4 kHz cannot be kept at 8000 Hz and must not fold back below it.
TEST_F(SoundImportTest, ToneAboveHalfTheNewRateIsRemovedNotAliased) {
    const std::string source = Path("high.wav");
    std::string error;
    ASSERT_TRUE(WriteSound(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 44100 * 2,
                           Tone(5000.0, 44100, 0.5), error));
    TImportOptions options;
    options.Level = TLevelMode::Off;
    const TImportReport report = ImportSound(source, Path("high_8k.wav"), options);
    ASSERT_TRUE(report.Ok) << report.Error;
    const std::vector<int16_t> samples = SamplesOf(ReadFile(Path("high_8k.wav")));
    ASSERT_EQ(samples.size(), 16000u);
    // The tone's RMS was 0.5/sqrt(2); the abrupt start and end are not part of the tone.
    const double rest = RmsOf(samples, 800, samples.size() - 800);
    EXPECT_LT(20.0 * std::log10(rest / (0.5 / std::sqrt(2.0))), -60.0) << rest;
}

TEST_F(SoundImportTest, OppositeChannelsMixToSilence) {
    const std::string source = Path("opposite.wav");
    const Signal tone = Tone(440.0, 44100, 0.8);
    std::string error;
    ASSERT_TRUE(WriteSound(
        source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 44100,
        [&](int64_t i, int c) { return c == 0 ? tone(i, 0) : -tone(i, 0); }, error));
    const TImportReport report = ImportSound(source, Path("opposite_8k.wav"), {});
    ASSERT_TRUE(report.Ok) << report.Error;
    const std::vector<int16_t> samples = SamplesOf(ReadFile(Path("opposite_8k.wav")));
    EXPECT_EQ(samples.size(), 8000u);
    EXPECT_EQ(PeakOf(samples), 0);
    EXPECT_EQ(report.Level, "silent, level unchanged");
}

// A float file whose samples are not all numbers (NaN, infinities) converts: those samples play
// as silence, the rest keeps its level, and the report says so. Found by fuzzing the importer.
TEST_F(SoundImportTest, SamplesThatAreNoNumbersBecomeSilence) {
    const Signal tone = Tone(1000.0, 8000, 0.5);
    for (const char* level : {"peak", "loudness", "off"}) {
        SCOPED_TRACE(level);
        const std::string source = Path("nan.wav");
        std::string error;
        ASSERT_TRUE(WriteSound(
            source, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 1, 8000,
            [&](int64_t i, int) {
                return i == 100   ? std::numeric_limits<float>::quiet_NaN()
                       : i == 200 ? std::numeric_limits<float>::infinity()
                       : i == 300 ? std::numeric_limits<float>::max()
                                  : tone(i, 0);
            },
            error))
            << error;
        TImportOptions options;
        ASSERT_TRUE(ParseLevel(level, options));
        const TImportReport report = ImportSound(source, Path("nan_8k.wav"), options);
        ASSERT_TRUE(report.Ok) << report.Error;
        const std::vector<uint8_t> wav = ReadFile(Path("nan_8k.wav"));
        std::string info;
        EXPECT_EQ(TWavHandler::CheckWavFile(Path("nan_8k.wav").c_str(), info), 0) << info;
        const std::vector<int16_t> samples = SamplesOf(wav);
        ASSERT_EQ(samples.size(), 8000u);
        // The huge sample sets the peak, so only an unlevelled tone keeps its loudness.
        EXPECT_GT(RmsOf(samples, 1000, 7000), std::string(level) == "off" ? 0.1 : 0.0);
        EXPECT_NE(report.Summary().find("2 samples were not numbers: silence"), std::string::npos)
            << report.Summary();
    }
}

struct LevelCase {
    const char* Name;
    const char* Level;
    double Amplitude; // of the 1 kHz source tone
    int MinPeak;      // of the result
    int MaxPeak;
    double Loudness; // expected LUFS of the result, or NAN when the rule says nothing of it
    double Rms;      // expected RMS away from the ends, or NAN
};

// The loudness of a full-scale 1 kHz sine is about -3 LUFS, so -2 LUFS asks for more than the
// -1 dBFS peak allows.
TEST_F(SoundImportTest, LevelRules) {
    const LevelCase cases[] = {
        {"peak raises", "peak", 0.05, 29190, 29204, NAN, NAN},
        {"peak lowers", "peak", 0.99, 29190, 29204, NAN, NAN},
        {"loudness default", "loudness", 0.05, 0, 29204, -16.0, NAN},
        {"loudness given", "loudness=-23", 0.9, 0, 29204, -23.0, NAN},
        {"loudness held by the peak", "loudness=-2", 0.05, 29190, 29204, NAN, NAN},
        // The abrupt start rings a little above the tone's own peak.
        {"off keeps the level", "off", 0.3, 9800, 10000, NAN, 0.3 / std::sqrt(2.0)},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string source = Path("level.wav");
        const std::string target = Path("level_8k.wav");
        std::string error;
        ASSERT_TRUE(WriteSound(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, 16000 * 3,
                               Tone(1000.0, 16000, c.Amplitude), error));
        TImportOptions options;
        ASSERT_TRUE(ParseLevel(c.Level, options));
        const TImportReport report = ImportSound(source, target, options);
        ASSERT_TRUE(report.Ok) << report.Error;
        const std::vector<int16_t> samples = SamplesOf(ReadFile(target));
        EXPECT_GE(PeakOf(samples), c.MinPeak);
        EXPECT_LE(PeakOf(samples), c.MaxPeak);
        if (!std::isnan(c.Loudness)) {
            EXPECT_NEAR(LoudnessOf(samples), c.Loudness, 0.2);
        }
        if (!std::isnan(c.Rms)) {
            EXPECT_NEAR(RmsOf(samples, 800, samples.size() - 800), c.Rms, c.Rms * 0.01);
        }
        if (std::string(c.Level) == "loudness=-2") {
            EXPECT_LT(LoudnessOf(samples), -2.5);
        }
    }
}

TEST_F(SoundImportTest, TrimKeepsFiftyMillisecondsAroundTheSound) {
    const std::string source = Path("padded.wav");
    // 1 s of quiet noise floor (-60 dBFS), 1 s of tone, 2 s of quiet.
    const Signal tone = Tone(1000.0, 8000, 0.5);
    std::string error;
    ASSERT_TRUE(WriteSound(
        source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 32000,
        [&](int64_t i, int) {
            return i >= 8000 && i < 16000 ? tone(i, 0) : (i % 2 ? 0.001f : -0.001f);
        },
        error));
    TImportOptions options;
    options.Trim = true;
    const TImportReport report = ImportSound(source, Path("padded_8k.wav"), options);
    ASSERT_TRUE(report.Ok) << report.Error;
    // The resampler's filter rings a little beyond the tone's edges.
    EXPECT_NEAR(double(report.Samples), 8000.0 + 2 * 400.0, 40.0);
    EXPECT_EQ(int64_t(SamplesOf(ReadFile(Path("padded_8k.wav"))).size()), report.Samples);
}

TEST_F(SoundImportTest, LongerThanTheDeviceHoldsIsConvertedWholeWithANote) {
    const std::string source = Path("long.wav");
    std::string error;
    const int64_t frames = DeviceSampleCapacity + 8000;
    ASSERT_TRUE(WriteSound(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, frames,
                           Tone(300.0, 8000, 0.5), error));
    const TImportReport report = ImportSound(source, Path("long_8k.wav"), {});
    ASSERT_TRUE(report.Ok) << report.Error;
    EXPECT_EQ(report.Samples, frames);
    EXPECT_NE(report.Summary().find("loading keeps the first 131 s"), std::string::npos)
        << report.Summary();

    // Exactly the capacity needs no note.
    ASSERT_TRUE(WriteSound(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, DeviceSampleCapacity,
                           Tone(300.0, 8000, 0.5), error));
    const TImportReport fits = ImportSound(source, Path("long_8k.wav"), {});
    ASSERT_TRUE(fits.Ok) << fits.Error;
    EXPECT_TRUE(fits.Notes.empty()) << fits.Summary();
}

// The limit holds for the result's length, whatever the source's rate, and for samples made in
// memory.
TEST_F(SoundImportTest, TakesResultsUpToTheLimitAndNoLonger) {
    struct LimitCase {
        int Rate;
        int64_t Frames;
        bool Taken;
    };
    const LimitCase cases[] = {
        {8000, 16000, true},          {8000, 16001, false}, {44100, 88200, true},
        {44100, 88200 + 4410, false}, {2, 4, true},         {2, 5, false},
    };
    TImportOptions options;
    options.MaxSeconds = 2;
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Rate) + " Hz, " + std::to_string(c.Frames) + " frames");
        const std::string source = Path("limit.aiff");
        std::string error;
        ASSERT_TRUE(WriteSound(source, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, c.Rate, 1, c.Frames,
                               Tone(c.Rate / 8.0, c.Rate, 0.5), error))
            << error;
        const TImportReport report = ImportSound(source, Path("limit_8k.wav"), options);
        EXPECT_EQ(report.Ok, c.Taken) << report.Error;
        if (!c.Taken) {
            EXPECT_NE(report.Error.find("too long: more than 2 s"), std::string::npos)
                << report.Error;
        }
        EXPECT_EQ(std::filesystem::exists(Path("limit_8k.wav")), c.Taken);
        std::filesystem::remove(Path("limit_8k.wav"));
    }
    const std::string speech = Path("speech.wav");
    EXPECT_TRUE(ImportSamples(std::vector<int16_t>(16000, 1000), 8000, "", speech, options).Ok);
    const TImportReport tooLong =
        ImportSamples(std::vector<int16_t>(16001, 1000), 8000, "", speech, options);
    EXPECT_FALSE(tooLong.Ok);
    EXPECT_NE(tooLong.Error.find("too long"), std::string::npos) << tooLong.Error;
}

TEST_F(SoundImportTest, ReplacesAnEarlierResult) {
    const std::string source = Path("a.wav");
    std::string error;
    ASSERT_TRUE(WriteSound(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 800,
                           Tone(500.0, 8000, 0.5), error));
    WriteFile(Path("a_8k.wav"), Bytes(100000, 7));
    ASSERT_TRUE(ImportSound(source, Path("a_8k.wav"), {}).Ok);
    EXPECT_EQ(ReadFile(Path("a_8k.wav")).size(), 44u + 1600u);
}

struct BadCase {
    const char* Name;
    std::function<void(const std::string& source)> Make;
    std::string Reason;
    std::string Target = {}; // relative to the folder; default: source_8k.wav
};

// Every bad input: an error naming the file and the reason, and no file left behind.
TEST_F(SoundImportTest, BadInputGetsItsReasonAndLeavesNothing) {
    auto wav16 = [](int64_t frames) {
        return [frames](const std::string& path) {
            std::string error;
            ASSERT_TRUE(WriteSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, frames,
                                   Tone(500.0, 8000, 0.5), error));
        };
    };
    // The first half of a file of one second.
    auto cut = [](int format) {
        return [format](const std::string& path) {
            std::string error;
            ASSERT_TRUE(WriteSound(path, format, 44100, 1, 44100, Tone(500.0, 44100, 0.5), error));
            Bytes bytes = ReadFile(path);
            bytes.resize(bytes.size() / 2);
            WriteFile(path, bytes);
        };
    };
    const BadCase cases[] = {
        {"text file", [](const std::string& p) { WriteFile(p, Bytes(200, 'x')); },
         "not a sound file that can be read (Format not recognised.)"},
        {"empty file", [](const std::string& p) { WriteFile(p, {}); },
         "not a sound file that can be read"},
        {"no samples", wav16(0), "holds no samples"},
        {"cut WAV", cut(SF_FORMAT_WAV | SF_FORMAT_PCM_16),
         "truncated: the file ends before the length its header gives"},
        {"cut FLAC", cut(SF_FORMAT_FLAC | SF_FORMAT_PCM_16), "truncated"},
        {"missing", [](const std::string&) {}, "cannot open: " + MissingFileReason()},
        {"folder", [](const std::string& p) { std::filesystem::create_directory(p); },
         "is a folder, not a sound file"},
        {"folder for the output missing", wav16(800),
         "cannot write " + Path("missing/out.wav") + ": " + MissingFolderReason(),
         "missing/out.wav"},
        // Past the samples kept in memory between the passes, the rest go to a file there.
        {"folder for the output missing, long source", wav16(int64_t(1) << 21),
         "cannot write " + Path("missing/out.wav") + ": " + MissingFolderReason(),
         "missing/out.wav"},
        {"output is the source", wav16(800), "the output would overwrite the source", "source"},
        {"output is a link to the source", wav16(800), "the output would overwrite the source",
         "link"},
        // 300000 samples that claim one a second: 83 hours, 2.4 billion samples at 8000 Hz,
        // more than a WAV file holds.
        {"rate of one hertz",
         [](const std::string& p) {
             std::string error;
             ASSERT_TRUE(WriteSound(p, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 1, 300000,
                                    Tone(0.1, 1, 0.5), error))
                 << error;
         },
         "too long: more than 268435 s at 8000 Hz"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string source = Path("source");
        c.Make(source);
        if (c.Target == "link") {
            std::filesystem::create_hard_link(source, Path("link"));
        }
        const std::vector<std::string> before = FilesIn(Dir);
        const Bytes sourceBytes = ReadFile(source);
        const std::string target = c.Target.empty() ? Path("source_8k.wav") : Path(c.Target);

        const TImportReport report = ImportSound(source, target, {});
        EXPECT_FALSE(report.Ok);
        EXPECT_EQ(report.Error.rfind(source + ": ", 0), 0u) << report.Error;
        EXPECT_NE(report.Error.find(c.Reason), std::string::npos) << report.Error;
        EXPECT_EQ(FilesIn(Dir), before);
        EXPECT_EQ(ReadFile(source), sourceBytes);
        std::filesystem::remove_all(source);
        std::filesystem::remove(Path("link"));
    }
}

// Asked to stop, an import of a file or of samples ends as stopped and leaves an earlier output
// as it was, with nothing beside it.
TEST_F(SoundImportTest, AStopRequestEndsTheImportAndWritesNothing) {
    const std::string source = Path("a.wav");
    std::string error;
    ASSERT_TRUE(WriteSound(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 44100,
                           Tone(500.0, 44100, 0.5), error));
    std::atomic<bool> stop{true};
    TImportOptions options;
    options.Stop = TStopToken(stop);
    const std::string target = Path("a_8k.wav");
    WriteFile(target, {1, 2, 3});
    const TImportReport file = ImportSound(source, target, options);
    EXPECT_FALSE(file.Ok);
    EXPECT_TRUE(file.Stopped);
    EXPECT_EQ(file.Error, "interrupted");
    const TImportReport samples =
        ImportSamples(std::vector<int16_t>(8000, 100), 8000, "samples", target, options);
    EXPECT_FALSE(samples.Ok);
    EXPECT_TRUE(samples.Stopped);
    EXPECT_EQ(ReadFile(target), (Bytes{1, 2, 3}));
    EXPECT_EQ(FilesIn(Dir), (std::vector<std::string>{"a.wav", "a_8k.wav"}));
    EXPECT_TRUE(ImportSound(source, target, {}).Ok);
}

#ifndef _WIN32
// Windows has no permission bits to take a folder's writing away by.
TEST_F(SoundImportTest, UnwritableFolderLeavesNothing) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    const std::string source = Path("a.wav");
    std::string error;
    ASSERT_TRUE(WriteSound(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 800,
                           Tone(500.0, 8000, 0.5), error));
    ASSERT_EQ(chmod(Dir.c_str(), 0555), 0);
    const TImportReport report = ImportSound(source, Path("a_8k.wav"), {});
    chmod(Dir.c_str(), 0755);
    EXPECT_FALSE(report.Ok);
    EXPECT_NE(report.Error.find("Permission denied"), std::string::npos) << report.Error;
    EXPECT_EQ(FilesIn(Dir), (std::vector<std::string>{"a.wav"}));
}
#endif

// A source longer than the samples kept in memory between the passes, onto a disk too small
// for the rest: the reason, and nothing left on the disk.
TEST_F(SoundImportTest, FullDiskBetweenThePassesLeavesNothing) {
    const std::string source = Path("long.wav");
    std::string error;
    ASSERT_TRUE(WriteSound(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, int64_t(1) << 21,
                           Tone(300.0, 8000, 0.5), error));
    const std::string folder = Path("small");
    std::filesystem::create_directory(folder);
    const TSmallDisk disk(folder, 64 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    const TImportReport report = ImportSound(source, folder + "/out.wav", {});
    EXPECT_FALSE(report.Ok);
    EXPECT_NE(report.Error.find("cannot write " + folder + "/out.wav: No space left on device"),
              std::string::npos)
        << report.Error;
    EXPECT_TRUE(FilesIn(folder).empty());
}

// The samples between the passes go to the spill folder when one is named, not beside the
// output: a full spill folder fails the conversion that the roomy output folder alone takes.
TEST_F(SoundImportTest, SpillFolderTakesTheSamplesBetweenThePasses) {
    const std::string source = Path("long.wav");
    std::string error;
    ASSERT_TRUE(WriteSound(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, int64_t(1) << 21,
                           Tone(300.0, 8000, 0.5), error));
    const std::string spill = Path("spill");
    std::filesystem::create_directory(spill);
    const TSmallDisk disk(spill, 64 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    TImportOptions options;
    options.SpillFolder = spill;
    const TImportReport report = ImportSound(source, Path("out.wav"), options);
    EXPECT_FALSE(report.Ok);
    EXPECT_NE(report.Error.find("No space left on device"), std::string::npos) << report.Error;
    EXPECT_TRUE(FilesIn(spill).empty());
    EXPECT_TRUE(ImportSound(source, Path("out.wav"), {}).Ok);
}

#ifndef _WIN32
// A value from /proc/self/status, in kB.
int64_t StatusKb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::atoll(line.c_str() + field.size() + 1);
    return -1;
}

// How far the resident set grows while converting `source`, in kB, measured in a child process
// so that the growth is this conversion's alone; -1 when the conversion failed.
int64_t ResidentGrowthKb(const std::string& source, const std::string& target) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int64_t before = StatusKb("VmRSS");
        const bool ok = ImportSound(source, target, {}).Ok;
        const int64_t growth = ok ? StatusKb("VmHWM") - before : -1;
        const bool sent = write(fds[1], &growth, sizeof growth) == sizeof growth;
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    int64_t growth = -1;
    if (pid < 0 || read(fds[0], &growth, sizeof growth) != sizeof growth)
        growth = -1;
    close(fds[0]);
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    return growth;
}

// The importer holds no more for ten minutes of source than for three: what it keeps between
// its passes past 131 s goes to disk.
TEST_F(SoundImportTest, MemoryDoesNotGrowWithTheLength) {
    std::string error;
    std::vector<int64_t> growth;
    for (const int seconds : {200, 600}) {
        const std::string source = Path(std::to_string(seconds) + ".wav");
        ASSERT_TRUE(WriteSound(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, 16000 * seconds,
                               Tone(440.0, 16000, 0.5), error))
            << error;
        growth.push_back(ResidentGrowthKb(source, Path("out.wav")));
        ASSERT_GE(growth.back(), 0) << seconds << " s did not convert";
        std::filesystem::remove(source);
    }
    // Holding the result would take 8000 * 400 * 4 bytes, 12.5 MiB, more for the longer one.
    EXPECT_LT(growth[1] - growth[0], 2 * 1024) << growth[0] << " kB, then " << growth[1] << " kB";
    EXPECT_LT(growth[1], 40 * 1024);
}
#endif

TEST(ConvertedPathTest, NameWithoutExtensionThen8k) {
    const std::pair<const char*, const char*> cases[] = {
        {"hello.mp3", "hello_8k.wav"},          {"/d/hello.wav", "/d/hello_8k.wav"},
        {"/d/take.2.flac", "/d/take.2_8k.wav"}, {"/d.x/noext", "/d.x/noext_8k.wav"},
        {"/d/.hidden", "/d/.hidden_8k.wav"},    {"hello_8k.wav", "hello_8k_8k.wav"},
    };
    for (const auto& [source, expected] : cases)
        EXPECT_EQ(ConvertedPathFor(source), expected) << source;
}

TEST(ParseLevelTest, AcceptsTheThreeModes) {
    struct Case {
        const char* Text;
        bool Ok;
        TLevelMode Mode;
        double Lufs;
    };
    const Case cases[] = {
        {"peak", true, TLevelMode::Peak, -16},
        {"off", true, TLevelMode::Off, -16},
        {"loudness", true, TLevelMode::Loudness, -16},
        {"loudness=-23", true, TLevelMode::Loudness, -23},
        {"loudness=-14.5", true, TLevelMode::Loudness, -14.5},
        {"loudness=", false, TLevelMode::Peak, -16},
        {"loudness=abc", false, TLevelMode::Peak, -16},
        {"loudness=5", false, TLevelMode::Peak, -16},
        {"loudness-23", false, TLevelMode::Peak, -16},
        {"Peak", false, TLevelMode::Peak, -16},
        {"", false, TLevelMode::Peak, -16},
    };
    for (const Case& c : cases) {
        TImportOptions options;
        EXPECT_EQ(ParseLevel(c.Text, options), c.Ok) << c.Text;
        EXPECT_EQ(options.Level, c.Mode) << c.Text;
        EXPECT_EQ(options.TargetLufs, c.Lufs) << c.Text;
    }
}

} // namespace
} // namespace audiotest
