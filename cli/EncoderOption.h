#pragma once

#include "audio/AdpcmEncoding.h"

#include <string>

class TCommandLine;
struct TCommandOption;

// --encoder search|reference, for the commands that write an ADPCM file.
TCommandOption EncoderOption();
// The chosen encoder (reference when not given); false after a usage message for any other value.
bool ReadEncoderChoice(const TCommandLine& parser, const TCommandOption& option,
                       const std::string& command, TEncoderChoice& choice);
