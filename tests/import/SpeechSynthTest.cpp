// Text spoken by espeak-ng becomes a checked source file of plausible length.

#include "import/SpeechSynth.h"
#include "AudioTestSupport.h"
#include "SoundFixtures.h"
#include "audio/WavHeader.h"
#ifdef ORVANE_NO_SPEECH
#include "import/EspeakLibrary.h"
#endif

namespace audiotest {
namespace {

using SpeechSynthTest = AudioFilesTest;

#ifdef ORVANE_NO_SPEECH

// A build without espeak-ng refuses speech with its reason and writes nothing, while the checks of
// the request itself still come first.
TEST_F(SpeechSynthTest, ABuildWithoutSpeechSaysSo) {
    const std::string reason = TEspeakLibrary::NoSpeechReason;
    std::vector<TVoice> voices;
    std::string error;
    EXPECT_FALSE(TSpeechSynth::Voices(voices, error));
    EXPECT_EQ(error, reason);
    EXPECT_TRUE(voices.empty());
    const TImportReport spoken =
        TSpeechSynth::SpeakInto("Hello there", "en", 175, Path("out.wav"), {});
    EXPECT_FALSE(spoken.Ok);
    EXPECT_EQ(spoken.Error, reason);
    EXPECT_FALSE(std::filesystem::exists(Path("out.wav")));
    const TImportReport slow = TSpeechSynth::SpeakInto("Hello", "en", 79, Path("out.wav"), {});
    EXPECT_EQ(slow.Error, "the speed must be 80 to 450 words a minute");
}

#else

TEST_F(SpeechSynthTest, SpeaksASentenceIntoASource) {
    const std::string target = Path("hello.wav");
    const TImportReport report = TSpeechSynth::SpeakInto(
        "Hello. The quick brown fox jumps over the lazy dog.", "en", 175, target, {});
    ASSERT_TRUE(report.Ok) << report.Error;
    EXPECT_TRUE(ReadWavHeader(target.c_str()).Passed());
    const std::vector<int16_t> samples = SamplesOf(ReadFile(target));
    // Eleven words at 175 a minute are about 3.8 s, plus the pauses.
    EXPECT_GT(samples.size(), 2u * 8000u);
    EXPECT_LT(samples.size(), 7u * 8000u);
    EXPECT_GE(PeakOf(samples), 29190);
    EXPECT_GT(RmsOf(samples, 0, samples.size()), 0.02); // speech, not silence
}

TEST_F(SpeechSynthTest, SpeedChangesTheLength) {
    std::vector<int16_t> slow;
    std::vector<int16_t> fast;
    int rate = 0;
    std::string error;
    const std::string text = "one two three four five six seven eight nine ten";
    ASSERT_TRUE(TSpeechSynth::Speak(text, "en", 100, slow, rate, error)) << error;
    ASSERT_TRUE(TSpeechSynth::Speak(text, "en", 300, fast, rate, error)) << error;
    EXPECT_GT(rate, 8000);
    EXPECT_GT(slow.size(), fast.size() * 2);
}

TEST_F(SpeechSynthTest, BadRequestsSayWhyAndWriteNothing) {
    const struct {
        const char* Text;
        const char* Voice;
        int Speed;
        const char* Error;
    } cases[] = {
        {"hello", "no-such-voice", 175, "no voice 'no-such-voice' is installed"},
        {" \n\t", "en", 175, "no text to speak"},
        {"hello", "en", 79, "the speed must be 80 to 450 words a minute"},
        {"hello", "en", 451, "the speed must be 80 to 450 words a minute"},
    };
    for (const auto& c : cases) {
        const TImportReport report =
            TSpeechSynth::SpeakInto(c.Text, c.Voice, c.Speed, Path("out.wav"), {});
        EXPECT_FALSE(report.Ok);
        EXPECT_EQ(report.Error, c.Error);
        EXPECT_FALSE(std::filesystem::exists(Path("out.wav")));
    }
}

TEST(SpeechVoicesTest, ListsEnglish) {
    std::vector<TVoice> voices;
    std::string error;
    ASSERT_TRUE(TSpeechSynth::Voices(voices, error)) << error;
    const bool english = std::any_of(voices.begin(), voices.end(), [](const TVoice& v) {
        return v.Language == "en" || v.Language.rfind("en-", 0) == 0;
    });
    EXPECT_TRUE(english);
    for (const TVoice& voice : voices) {
        EXPECT_FALSE(voice.Language.empty());
        EXPECT_FALSE(voice.Name.empty());
    }
}

// Every voice `voices` lists is taken when asked for by the language it lists, as the window's
// voice box and `say --voice` ask: a regional language ("en-gb") names no voice file of its own.
TEST(SpeechVoicesTest, EveryListedLanguageIsTaken) {
    std::vector<TVoice> voices;
    std::string error;
    ASSERT_TRUE(TSpeechSynth::Voices(voices, error)) << error;
    for (const TVoice& voice : voices) {
        SCOPED_TRACE(voice.Language);
        std::vector<int16_t> samples;
        int rate = 0;
        EXPECT_TRUE(TSpeechSynth::Speak("a", voice.Language, 175, samples, rate, error)) << error;
    }
    for (const char* english : {"en-gb", "en-us"}) {
        SCOPED_TRACE(english);
        std::vector<int16_t> samples;
        int rate = 0;
        ASSERT_TRUE(TSpeechSynth::Speak("Hello there", english, 175, samples, rate, error))
            << error;
        EXPECT_GT(samples.size(), std::size_t(rate) / 4) << "a quarter of a second at least";
    }
}

#endif

} // namespace
} // namespace audiotest
