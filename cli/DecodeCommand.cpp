#include "cli/CliSupport.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/Interruption.h"

#include "audio/AdpcmFiles.h"
#include "audio/FileSystem.h"
#include "audio/OutputPaths.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

bool EndsWithNoCase(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() &&
           std::equal(ending.begin(), ending.end(), text.end() - std::ptrdiff_t(ending.size()),
                      [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

// hello.adpcm decodes to hello_recovered.wav, as the window would name it for hello.wav; never to
// hello.wav, which may be the source it came from.
std::string DefaultOutput(const std::string& adpcm) {
    const std::string ending = ".adpcm";
    std::string wav = adpcm;
#ifdef _WIN32
    const size_t slash = adpcm.find_last_of("/\\");
#else
    const size_t slash = adpcm.find_last_of('/');
#endif
    const std::string name = slash == std::string::npos ? adpcm : adpcm.substr(slash + 1);
    if (EndsWithNoCase(name, ending))
        wav = adpcm.substr(0, adpcm.size() - ending.size()) + ".wav";
    return DecodedWavPathFor(wav);
}

// A RIFF header, whether or not the WAV check would take the file.
bool StartsLikeWav(const std::string& path) {
    TFile file;
    char tag[4] = {};
    return OpenForReading(path, file) && std::fread(tag, 1, 4, file.get()) == 4 &&
           std::memcmp(tag, "RIFF", 4) == 0;
}

} // namespace

int RunDecode(const TArguments& args) {
    TCommandLine parser(
        "decode",
        "Decodes a raw 4-bit IMA ADPCM file into a 16-bit mono 8000 Hz WAV file, by default\n"
        "beside it (hello.adpcm gives hello_recovered.wav), so that you can hear what the\n"
        "device will play. Exit 0 when the file was written, 1 otherwise.");
    parser.AddPositional("FILE", "The ADPCM file.", "FILE");
    const TCommandOption output{{"o", "output"}, "Write the WAV file to <OUT>.", "OUT", {}};
    const TCommandOption force{
        {"force"}, "Decode FILE as ADPCM even when it starts with a WAV header.", {}, {}};
    parser.AddOptions({output, force});
    int exitCode = ExitOk;
    if (!parser.ParseCommand(args, exitCode))
        return exitCode;
    const TArguments& files = parser.Positional();
    if (files.size() != 1)
        return UsageError("decode: expects one FILE", "decode");

    const std::string adpcm = files.front();
    const std::string wav = parser.IsSet(output) ? parser.Value(output) : DefaultOutput(adpcm);
    // Raw ADPCM has no header; a WAV file decoded as ADPCM would be noise of four times its
    // length, which nobody asks for on purpose.
    if (!parser.IsSet(force) && StartsLikeWav(adpcm)) {
        Report(adpcm, "a WAV file, not raw ADPCM: 'orvane-cli encode " + adpcm +
                          "' writes its ADPCM file, 'orvane-cli preview " + adpcm +
                          " --play' plays what the device would; --force decodes it anyway");
        return ExitFailed;
    }
    // Only a regular file: a FIFO or a device such as /dev/zero would block or never end.
    uint64_t size = 0;
    WatchInterruptions();
    const TResult decoded = DecodeAdpcmFile(adpcm, wav, &size, InterruptToken());
    if (decoded.Error == TFileError::Stopped)
        return ReportInterrupted("decoding", wav);
    if (decoded.Error == TFileError::IsTheSource) {
        Report(wav, "the output would overwrite the source " + adpcm);
        return ExitFailed;
    }
    if (decoded.Error == TFileError::TooLarge) {
        Report(adpcm, "too long to decode: " + std::to_string(size) +
                          " bytes would make more WAV data than a WAV header can describe (at "
                          "most " +
                          std::to_string(MaxAdpcmBytesForWav) + " bytes)");
        return ExitFailed;
    }
    if (!decoded) {
        ReportFileFailure(decoded, "WAV");
        return ExitFailed;
    }
    std::printf("%s: %s\n", wav.c_str(), DescribeSamples(size).c_str());
    return ExitOk;
}
