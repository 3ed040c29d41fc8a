#pragma once

#include "import/SoundImport.h"

#include <cstdint>
#include <string>
#include <vector>

// An installed espeak-ng voice: the language to ask for and the voice's own name.
struct TVoice {
    std::string Language; // "en-gb"
    std::string Name;     // "English (Great Britain)"
};

// Text spoken by libespeak-ng into samples in memory, and from there into a source file through
// the importer. espeak-ng keeps global state, so every call holds one lock for its duration.
class TSpeechSynth {
public:
    static constexpr int DefaultSpeed = 175; // words a minute, espeak-ng's own default
    static constexpr int MinSpeed = 80;
    static constexpr int MaxSpeed = 450;
    static constexpr const char* DefaultVoice = "en";

    // The installed voices; false when espeak-ng or its data cannot be found.
    static bool Voices(std::vector<TVoice>& voices, std::string& error);
    // 16-bit mono samples of the spoken text at `rate` samples a second.
    static bool Speak(const std::string& text, const std::string& voice, int wordsPerMinute,
                      std::vector<int16_t>& samples, int& rate, std::string& error,
                      const TStopToken& stop = {});
    // Speaks the text and writes the source file at `target`, as ImportSound does for a file.
    static TImportReport SpeakInto(const std::string& text, const std::string& voice,
                                   int wordsPerMinute, const std::string& target,
                                   const TImportOptions& options);
};
