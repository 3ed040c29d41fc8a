#include "import/EspeakLibrary.h"

#ifdef ORVANE_NO_SPEECH

const TEspeakLibrary* TEspeakLibrary::Load(std::string& error) {
    error = NoSpeechReason;
    return nullptr;
}

#else

#include <dlfcn.h>

namespace {

// The soname the package depends on (libespeak-ng1).
constexpr const char* LibraryName = "libespeak-ng.so.1";

template <class Function> bool Resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

} // namespace

const TEspeakLibrary* TEspeakLibrary::Load(std::string& error) {
    static std::string failure;
    static const TEspeakLibrary* loaded = []() -> const TEspeakLibrary* {
        void* library = ::dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* why = ::dlerror();
            failure = std::string("espeak-ng is not installed (") + (why ? why : LibraryName) + ")";
            return nullptr;
        }
        static TEspeakLibrary espeak;
        const bool complete =
            Resolve(library, "espeak_Initialize", espeak.Initialize) &&
            Resolve(library, "espeak_ListVoices", espeak.ListVoices) &&
            Resolve(library, "espeak_SetVoiceByName", espeak.SetVoiceByName) &&
            Resolve(library, "espeak_SetVoiceByProperties", espeak.SetVoiceByProperties) &&
            Resolve(library, "espeak_SetParameter", espeak.SetParameter) &&
            Resolve(library, "espeak_SetSynthCallback", espeak.SetSynthCallback) &&
            Resolve(library, "espeak_Synth", espeak.Synth);
        if (!complete) {
            failure = std::string("the installed ") + LibraryName + " lacks what speech needs";
            return nullptr;
        }
        return &espeak; // kept loaded for the process, as espeak-ng itself is never ended
    }();
    if (!loaded)
        error = failure;
    return loaded;
}

#endif
