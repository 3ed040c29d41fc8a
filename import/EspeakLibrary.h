#pragma once

#include <espeak-ng/speak_lib.h>

#include <string>

// libespeak-ng, loaded the first time speech is asked for. Linked, it would bring its audio
// output's libraries (the sound server's client, ALSA, X11, D-Bus) into every program that
// imports sound, and into every start of the command line, though speech never plays here.
struct TEspeakLibrary {
    decltype(&espeak_Initialize) Initialize = nullptr;
    decltype(&espeak_ListVoices) ListVoices = nullptr;
    decltype(&espeak_SetVoiceByName) SetVoiceByName = nullptr;
    decltype(&espeak_SetVoiceByProperties) SetVoiceByProperties = nullptr;
    decltype(&espeak_SetParameter) SetParameter = nullptr;
    decltype(&espeak_SetSynthCallback) SetSynthCallback = nullptr;
    decltype(&espeak_Synth) Synth = nullptr;

    // The library, loaded once for the process; nullptr, with `error` saying why, when it is not
    // installed.
    static const TEspeakLibrary* Load(std::string& error);

#ifdef ORVANE_NO_SPEECH
    // Why a build without espeak-ng (ORVANE_NO_SPEECH, the Windows one) cannot speak, and how to
    // get speech all the same.
    static constexpr const char* NoSpeechReason =
        "this build of Orvane has no speech (espeak-ng): speak the text with the Linux build's "
        "orvane-cli say, or save it from any speech program and make it loadable with "
        "orvane-cli convert";
#endif
};
