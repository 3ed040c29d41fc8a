#pragma once

#include "import/SpeechSynth.h"

#include <string>
#include <vector>

// What the window and the command line choose alike for speech.

// A file name made of the text's first words, lower case, joined by '_': "Hello, world!" gives
// "hello_world", "Grüße aus München" "grüße_aus_münchen". Letters and digits of any language
// stay; only what separates words (spaces, punctuation, '/' and the like) goes. "speech" when
// nothing is left.
std::string SpeechFileName(const std::string& utf8Text);

// The voice to speak with when none is asked for: the one for the user's language when espeak-ng
// has it ("de_DE.UTF-8" takes "de-de", else "de", else a "de-..." one), otherwise English
// ("en", else "en-gb", espeak-ng's own English, else another "en-...").
std::string DefaultVoiceFor(const std::string& locale, const std::vector<TVoice>& voices);
