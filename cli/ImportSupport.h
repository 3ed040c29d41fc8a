#pragma once

#include "cli/CommandLine.h"

#include "import/SoundImport.h"

#include <string>

// What convert, say and load --convert share: the level and trim options, and the conversion
// of one file with its messages.

struct TImportOptionSet {
    TCommandOption Level{{"level"},
                         "peak (the loudest sample at -1 dBFS, the default), loudness[=LUFS] "
                         "(integrated loudness, -16 LUFS unless given, no sample past -1 dBFS) "
                         "or off.",
                         "MODE",
                         {}};
    TCommandOption Trim{
        {"trim"}, "Cut leading and trailing silence (below -50 dBFS), keeping 50 ms.", {}, {}};

    void AddTo(TCommandLine& parser) const { parser.AddOptions({Level, Trim}); }
    // False after a usage message when --level is none of the modes.
    bool Read(const TCommandLine& parser, const std::string& command,
              TImportOptions& options) const;
};

// Prints the importer's error on standard error.
void ReportImportError(const TImportReport& report);

// Converts `source` into NAME_8k.wav beside it for a load, saying so on standard error; the new
// path, or empty after a message.
std::string ConvertForLoad(const std::string& source);
