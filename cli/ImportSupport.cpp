/*
 * Reads the shared import options and converts a file for load --convert, each failure ending in a
 * message on standard error.
 */
#include "cli/ImportSupport.h"

#include "cli/CliSupport.h"
#include "cli/Interruption.h"

#include <cstdio>

bool TImportOptionSet::Read(const TCommandLine& parser, const std::string& command,
                            TImportOptions& options) const {
    options.Trim = parser.IsSet(Trim);
    // --level is parsed only when given; otherwise options keeps whatever level it already had.
    // ParseLevel alone decides which texts are valid modes.
    if (parser.IsSet(Level) && !ParseLevel(parser.Value(Level), options)) {
        UsageError(command +
                       ": --level expects peak, loudness, loudness=LUFS (-70 to 0) or off, not '" +
                       parser.Value(Level) + "'",
                   command);
        return false;
    }
    return true;
}

void ReportImportError(const TImportReport& report) {
    std::fprintf(stderr, "orvane-cli: %s\n", report.Error.c_str());
}

std::string ConvertForLoad(const std::string& source) {
    const std::string target = ConvertedPathFor(source);
    TImportOptions options;
    // Only the stop token is set, so a load's conversion uses the default level and no trimming.
    options.Stop = InterruptToken();
    const TImportReport report = ImportSound(source, target, options);
    // Checked before Ok so that an interrupt gets its own message. Both cases return empty, and
    // the caller tells them apart with InterruptRequested.
    if (report.Stopped) {
        ReportInterrupted("converting " + source, target);
        return {};
    }
    if (!report.Ok) {
        ReportImportError(report);
        return {};
    }
    Report(source, "converted into " + target + ": " + report.Summary());
    return target;
}
