/*
 * Implements the convert command. It reads the FILE arguments, -o and the import options, then
 * imports each file in turn into a source WAV beside it or at OUT. Each success prints one line,
 * and each failure is reported while the loop goes on to the next file. An interruption ends the
 * command at once.
 */
#include "cli/CliSupport.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/ImportSupport.h"
#include "cli/Interruption.h"

#include <cstdio>

int RunConvert(const TArguments& args) {
    TCommandLine parser(
        "convert",
        "Converts any sound file libsndfile reads (WAV of any encoding, FLAC, Ogg Vorbis, Opus,\n"
        "MP3, AIFF, CAF, ...) into a source file that passes the check: a canonical PCM WAV,\n"
        "8000 Hz, 16-bit mono, by default NAME_8k.wav beside the source (hello.mp3 gives\n"
        "hello_8k.wav), replacing an earlier one. Channels are mixed to mono. Prints one line a\n"
        "file: what it was and what it became. A file longer than a device holds (about 131 s)\n"
        "is converted whole; loading keeps its first 131 s. Exit 0 when every file was\n"
        "converted, 1 otherwise.");
    parser.AddPositional("FILE", "Sound files to convert.", "FILE...");
    const TCommandOption output{{"o", "output"}, "Write to <OUT> (one FILE only).", "OUT", {}};
    parser.AddOption(output);
    const TImportOptionSet importOptions;
    importOptions.AddTo(parser);
    int exitCode = ExitOk;
    const std::string command = "convert";
    // False means the help was shown or a usage error was reported, and exitCode says which.
    if (!parser.ParseCommand(args, exitCode))
        return exitCode;
    const TArguments& files = parser.Positional();
    if (files.empty())
        return UsageError("convert: no file given", command);
    // One OUT for several files would have each of them overwrite it.
    if (parser.IsSet(output) && files.size() != 1)
        return UsageError("convert: -o takes one FILE", command);
    TImportOptions options;
    if (!importOptions.Read(parser, command, options))
        return ExitUsage;

    // Interruptions are watched only after the arguments pass, and their token reaches ImportSound
    // through options.
    WatchInterruptions();
    options.Stop = InterruptToken();
    for (const std::string& file : files) {
        const std::string target =
            parser.IsSet(output) ? parser.Value(output) : ConvertedPathFor(file);
        const TImportReport report = ImportSound(file, target, options);
        // Later files are not tried, and ReportInterrupted's code replaces any earlier ExitFailed.
        if (report.Stopped)
            return ReportInterrupted("converting " + file, target);
        if (!report.Ok) {
            ReportImportError(report);
            // The failure is remembered, but the remaining files are still converted.
            exitCode = ExitFailed;
            continue;
        }
        std::printf("%s -> %s: %s\n", file.c_str(), target.c_str(), report.Summary().c_str());
        // Each line is flushed as soon as its file is done, and a failed write is kept for
        // CheckResultsWritten.
        FlushResults();
    }
    return exitCode;
}
