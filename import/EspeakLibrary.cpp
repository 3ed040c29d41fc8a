#include "import/EspeakLibrary.h"

#ifdef ORVANE_NO_SPEECH

const TEspeakLibrary* TEspeakLibrary::Load(std::string& error) {
    error = NoSpeechReason;
    return nullptr;
}

#else

#include "import/LoadedLibrary.h"

// Loaded once and kept for the process, as espeak-ng itself is never ended; the soname is the one
// the package depends on (libespeak-ng1).
const TEspeakLibrary* TEspeakLibrary::Load(std::string& error) {
    static TEspeakLibrary espeak;
    static const std::string failure = [] {
        TLoadedLibrary library("libespeak-ng.so.1", "espeak-ng");
        library.Resolve("espeak_Initialize", espeak.Initialize);
        library.Resolve("espeak_ListVoices", espeak.ListVoices);
        library.Resolve("espeak_SetVoiceByName", espeak.SetVoiceByName);
        library.Resolve("espeak_SetVoiceByProperties", espeak.SetVoiceByProperties);
        library.Resolve("espeak_SetParameter", espeak.SetParameter);
        library.Resolve("espeak_SetSynthCallback", espeak.SetSynthCallback);
        library.Resolve("espeak_Synth", espeak.Synth);
        return library.Failure("speech");
    }();
    if (!failure.empty()) {
        error = failure;
        return nullptr;
    }
    return &espeak;
}

#endif
