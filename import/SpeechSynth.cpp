#include "import/SpeechSynth.h"

#include "import/EspeakLibrary.h"

#include <algorithm>
#include <mutex>

namespace {

std::mutex EspeakLock;

// espeak-ng is started once and kept for the life of the process: starting it again after
// espeak_Terminate hangs in espeak-ng 1.51. Call with EspeakLock held; the rate, or 0.
int EspeakRate(std::string& error) {
    static int rate = -1;
    const TEspeakLibrary* espeak = TEspeakLibrary::Load(error);
    if (!espeak)
        return 0;
    if (rate < 0) {
        // Without DONT_EXIT a missing data folder would end the whole program.
        rate = std::max(
            espeak->Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT),
            0);
    }
    if (rate == 0)
        error = "espeak-ng cannot start: its voice data (espeak-ng-data) is missing";
    return rate;
}

// The library, once EspeakRate has started it.
const TEspeakLibrary& Espeak() {
    std::string unused;
    return *TEspeakLibrary::Load(unused);
}

// The voice's own language: its languages are a priority byte and a name each, its own first.
std::string LanguageOf(const espeak_VOICE& voice) {
    return voice.languages && voice.languages[0] ? voice.languages + 1 : "";
}

// A voice by its file's name ("en", "gmw/en-GB") or by the language `voices` lists ("en-gb"),
// which names no file of its own. Call with EspeakLock held.
bool SelectVoice(const std::string& voice) {
    if (Espeak().SetVoiceByName(voice.c_str()) == EE_OK)
        return true;
    for (const espeak_VOICE** list = Espeak().ListVoices(nullptr); list && *list; ++list) {
        if (LanguageOf(**list) == voice) {
            if ((*list)->identifier && Espeak().SetVoiceByName((*list)->identifier) == EE_OK)
                return true;
            espeak_VOICE wanted{};
            wanted.languages = voice.c_str();
            return Espeak().SetVoiceByProperties(&wanted) == EE_OK;
        }
    }
    return false;
}

// What the synthesis callback fills, and whether it should give up.
struct TSpeaking {
    std::vector<int16_t>& Samples;
    const TStopToken& Stop;
};

int CollectSamples(short* wav, int count, espeak_EVENT* events) {
    auto* speaking = static_cast<TSpeaking*>(events->user_data);
    if (wav && count > 0)
        speaking->Samples.insert(speaking->Samples.end(), wav, wav + count);
    return speaking->Stop.Requested() ? 1 : 0; // 1 ends the synthesis
}

} // namespace

bool TSpeechSynth::Voices(std::vector<TVoice>& voices, std::string& error) {
    const std::lock_guard<std::mutex> lock(EspeakLock);
    if (EspeakRate(error) == 0)
        return false;
    voices.clear();
    const espeak_VOICE** list = Espeak().ListVoices(nullptr);
    for (; list && *list; ++list) {
        const espeak_VOICE& voice = **list;
        voices.push_back({LanguageOf(voice), voice.name ? voice.name : ""});
    }
    return true;
}

bool TSpeechSynth::Speak(const std::string& text, const std::string& voice, int wordsPerMinute,
                         std::vector<int16_t>& samples, int& rate, std::string& error,
                         const TStopToken& stop) {
    samples.clear();
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        error = "no text to speak";
        return false;
    }
    if (wordsPerMinute < MinSpeed || wordsPerMinute > MaxSpeed) {
        error = "the speed must be " + std::to_string(MinSpeed) + " to " +
                std::to_string(MaxSpeed) + " words a minute";
        return false;
    }
    const std::lock_guard<std::mutex> lock(EspeakLock);
    const int speechRate = EspeakRate(error);
    if (speechRate == 0)
        return false;
    if (!SelectVoice(voice)) {
        error = "no voice '" + voice + "' is installed";
        return false;
    }
    Espeak().SetParameter(espeakRATE, wordsPerMinute, 0);
    Espeak().SetSynthCallback(CollectSamples);
    TSpeaking speaking{samples, stop};
    const espeak_ERROR result = Espeak().Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                                               espeakCHARS_UTF8, nullptr, &speaking);
    if (stop.Requested()) {
        error = "interrupted";
        return false;
    }
    if (result != EE_OK) {
        error = "espeak-ng could not speak the text";
        return false;
    }
    if (samples.empty()) {
        error = "espeak-ng made no sound of the text";
        return false;
    }
    rate = speechRate;
    return true;
}

TImportReport TSpeechSynth::SpeakInto(const std::string& text, const std::string& voice,
                                      int wordsPerMinute, const std::string& target,
                                      const TImportOptions& options) {
    std::vector<int16_t> samples;
    int rate = 0;
    std::string error;
    if (!Speak(text, voice, wordsPerMinute, samples, rate, error, options.Stop)) {
        TImportReport report;
        report.Stopped = options.Stop.Requested();
        report.Error = error;
        return report;
    }
    return ImportSamples(samples, rate,
                         "speech (voice " + voice + ", " + std::to_string(wordsPerMinute) +
                             " words a minute)",
                         target, options);
}
