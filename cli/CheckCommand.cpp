/*
 * Checks each named WAV file's header with CheckWav and prints its values to standard output, a
 * failure through Report, plus a convert hint when IsReadableAudio accepts the file. Any failure
 * sets the exit code to ExitFailed, but later files are still checked.
 */
#include "cli/CliSupport.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"

#include "import/SoundImport.h"

#include <cstdio>

int RunCheck(const TArguments& args) {
    TCommandLine parser(
        "check",
        "Checks each WAV file's 44-byte header (canonical layout, PCM, 8000 samples per second,\n"
        "16-bit mono). Prints each file's name and header values on standard output, and the\n"
        "reason a file failed on standard error, with a hint when 'orvane-cli convert' can make\n"
        "a loadable copy of it. Exit 0 when every file passed, 1 otherwise.");
    parser.AddPositional("FILE", "WAV files to check.", "FILE...");
    int exitCode = ExitOk;
    // When parsing ends the command, exitCode already holds the status to return.
    if (!parser.ParseCommand(args, exitCode))
        return exitCode;
    const TArguments& files = parser.Positional();
    if (files.empty())
        return UsageError("check: no file given", "check");

    for (const std::string& file : files) {
        const TCheckResult result = CheckWav(file);
        std::printf("%s:\n", file.c_str());
        for (const std::string& line : result.Values)
            std::printf("\t%s\n", line.c_str());
        // Keeps the values ahead of the failure where both streams share a terminal.
        FlushResults();
        if (!result.Passed) {
            Report(file, result.Failure);
            // The hint is given only when the file can still be read as audio.
            if (IsReadableAudio(file))
                Report(file, "'orvane-cli convert " + file + "' makes a loadable copy");
            // The loop goes on, so one run reports every file.
            exitCode = ExitFailed;
        }
    }
    return exitCode;
}
