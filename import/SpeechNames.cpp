#include "import/SpeechNames.h"

#include <algorithm>

namespace {

constexpr std::size_t MaxNameBytes = 40;

// ASCII letters and digits, and every byte of a multi-byte UTF-8 character: the letters of other
// languages (their punctuation is rare enough in speech to keep).
bool InWord(unsigned char c) {
    return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return text;
}

} // namespace

std::string SpeechFileName(const std::string& utf8Text) {
    std::string name;
    for (std::size_t i = 0; i < utf8Text.size();) {
        while (i < utf8Text.size() && !InWord(static_cast<unsigned char>(utf8Text[i])))
            ++i;
        std::size_t end = i;
        while (end < utf8Text.size() && InWord(static_cast<unsigned char>(utf8Text[end])))
            ++end;
        if (end == i)
            break;
        const std::string word = Lower(utf8Text.substr(i, end - i));
        if (!name.empty() && name.size() + 1 + word.size() > MaxNameBytes)
            break;
        // A first word longer than the limit is cut at a character's start, never inside one.
        std::size_t take = std::min(word.size(), MaxNameBytes);
        while (take < word.size() && (static_cast<unsigned char>(word[take]) & 0xC0) == 0x80)
            --take;
        if (!name.empty())
            name += '_';
        name.append(word, 0, take);
        i = end;
    }
    return name.empty() ? "speech" : name;
}

std::string DefaultVoiceFor(const std::string& locale, const std::vector<TVoice>& voices) {
    const auto has = [&voices](const std::string& name) {
        return std::any_of(voices.begin(), voices.end(),
                           [&name](const TVoice& voice) { return voice.Language == name; });
    };
    // A language's own voice: "de", else its home region's ("de-de", and espeak-ng's English is
    // British), else the first of its regions in the list.
    const auto voiceFor = [&](const std::string& base) -> std::string {
        std::string home = base;
        home.append("-").append(base);
        for (const std::string& name : {base, home, std::string(base == "en" ? "en-gb" : "")})
            if (!name.empty() && has(name))
                return name;
        const std::string region = base + '-';
        for (const TVoice& voice : voices)
            if (voice.Language.rfind(region, 0) == 0)
                return voice.Language;
        return {};
    };
    // "de_DE.UTF-8@euro" -> "de-de", then the language alone.
    std::string language = Lower(locale.substr(0, locale.find_first_of(".@")));
    std::replace(language.begin(), language.end(), '_', '-');
    if (!language.empty() && language != "c" && language != "posix") {
        if (has(language))
            return language;
        if (const std::string voice = voiceFor(language.substr(0, language.find('-')));
            !voice.empty())
            return voice;
    }
    const std::string english = voiceFor("en");
    return english.empty() ? TSpeechSynth::DefaultVoice : english;
}
