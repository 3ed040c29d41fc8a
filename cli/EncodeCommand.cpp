/*
 * Implements the encode command: one WAV source becomes an ADPCM file, written either at -o or at
 * the path derived from the source. The steps run in order: parse, read the encoder choice, check
 * the source, refuse an output that is the source, and only then install the interrupt handlers
 * and encode. A usage error or a bad source therefore ends the command before encoding starts. The
 * reported size comes from the TWrittenStream the encoder filled, not from reading the file back.
 */
#include "cli/CliSupport.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/EncoderOption.h"
#include "cli/Interruption.h"

#include "audio/FileSystem.h"
#include "audio/OutputPaths.h"
#include "audio/WrittenStream.h"
#include "protocol/VoiceDevice.h"

#include <cstdio>

int RunEncode(const TArguments& args) {
    TCommandLine parser(
        "encode",
        "Checks a WAV file and encodes its samples into a raw 4-bit IMA ADPCM file, by default\n"
        "beside the source (hello.wav gives hello.adpcm). Prints the ADPCM file's size and the\n"
        "time it holds, and warns when it is longer than one transfer carries (524284 bytes,\n"
        "about 131 seconds). With --encoder search it also says how much closer to the source\n"
        "the sound is than with the reference encoder (SNR gain). Exit 0 when the file was\n"
        "written, 1 otherwise.");
    parser.AddPositional("FILE", "The source WAV file.", "FILE");
    const TCommandOption output{{"o", "output"}, "Write the ADPCM file to <OUT>.", "OUT", {}};
    parser.AddOption(output);
    const TCommandOption encoder = EncoderOption();
    parser.AddOption(encoder);
    int exitCode = ExitOk;
    if (!parser.ParseCommand(args, exitCode))
        return exitCode;
    const TArguments& files = parser.Positional();
    // No file and several files are both usage errors.
    if (files.size() != 1)
        return UsageError("encode: expects one FILE", "encode");
    TEncoderChoice choice = TEncoderChoice::Reference;
    if (!ReadEncoderChoice(parser, encoder, "encode", choice))
        return ExitUsage;

    const std::string source = files.front();
    const std::string adpcm = parser.IsSet(output) ? parser.Value(output) : AdpcmPathFor(source);
    if (!CheckSource(source))
        return ExitFailed;
    // Refused before anything is written: the finished file would take the source's place.
    if (adpcm == source || IsSameFile(adpcm, source)) {
        Report(adpcm, "the output would overwrite the source " + source);
        return ExitFailed;
    }
    // Installed only now, so a Ctrl-C during parsing or checking still ends the process at once
    // instead of waiting for the encoder to look at the token.
    WatchInterruptions();
    std::string encoding;
    TWrittenStream written;
    if (const TResult encoded =
            EncodeWithChoice(source, adpcm, choice, encoding, &written, InterruptToken());
        !encoded) {
        // A stop requested through InterruptToken comes back as TFileError::Stopped. It is
        // reported with the signal's exit code, 130 after SIGINT, not with ExitFailed.
        if (encoded.Error == TFileError::Stopped)
            return ReportInterrupted("encoding", adpcm);
        ReportFileFailure(encoded, "ADPCM");
        return ExitFailed;
    }

    const uint64_t size = written.Size();
    std::printf("%s: %llu bytes, %s, %s\n", adpcm.c_str(), static_cast<unsigned long long>(size),
                DescribeSamples(size).c_str(), encoding.c_str());
    // Flushed before the warning, which Report writes to standard error, so the result line comes
    // first when both streams share a terminal.
    FlushResults();
    // The file is kept whole; only a load cuts it. An encode of 600000 bytes therefore succeeds
    // with this warning and exit 0.
    if (size > MaxStreamLength)
        Report(adpcm, "warning: longer than one transfer carries (" +
                          std::to_string(MaxStreamLength) +
                          " bytes, about 131 s); a load sends only its first " +
                          std::to_string(MaxStreamLength) + " bytes");
    return ExitOk;
}
