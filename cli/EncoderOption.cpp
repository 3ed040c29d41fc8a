/*
 * Defines the --encoder option shared by the commands that write ADPCM files and maps its value to
 * a TEncoderChoice.
 */
#include "cli/EncoderOption.h"

#include "cli/CliSupport.h"
#include "cli/CommandLine.h"

TCommandOption EncoderOption() {
    return {{"encoder"},
            "The ADPCM encoder: 'reference' (the default, the usual greedy IMA ADPCM encoder) or "
            "'search' (searches the device's decoder states for a stream that sounds closer to "
            "the source; slower).",
            "NAME",
            "reference"};
}

bool ReadEncoderChoice(const TCommandLine& parser, const TCommandOption& option,
                       const std::string& command, TEncoderChoice& choice) {
    // When the option is absent, Value gives its default, "reference", so leaving it out and
    // naming reference choose alike. Matching is exact, so "Search" is refused.
    const std::string name = parser.Value(option);
    if (name == "reference") {
        choice = TEncoderChoice::Reference;
    } else if (name == "search") {
        choice = TEncoderChoice::Search;
    } else {
        UsageError(command + ": --encoder must be 'search' or 'reference', not '" + name + "'",
                   command);
        return false;
    }
    return true;
}
