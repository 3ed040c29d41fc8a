/*
 * Entry point of orvane-cli: main guards the standard streams, converts the command line into
 * UTF-8 arguments and hands them to RunMain, whose exit status passes through CheckResultsWritten.
 * RunMain strips --verbose wherever it stands and parses the top-level options up to the first
 * positional. It then looks the command name up in a fixed table and calls its Run function with
 * the remaining arguments, adding --help when help was asked before the command.
 */
#include "OrvaneVersion.h"
#include "cli/CliSupport.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#endif

namespace {

// A command's name as typed, and the function that runs it with the arguments after that name.
struct TCommand {
    const char* Name;
    int (*Run)(const TArguments& args);
};

constexpr TCommand Commands[] = {
    {"check", RunCheck},     {"encode", RunEncode}, {"decode", RunDecode},
    {"devices", RunDevices}, {"load", RunLoad},     {"convert", RunConvert},
    {"say", RunSay},         {"voices", RunVoices}, {"preview", RunPreview},
};

const char* const Description =
    R"(Loads speech into USB voice devices (HID 04b4:f234) from scripts and
production lines: checks WAV files (canonical 44-byte header, PCM, 8000 Hz, 16-bit mono),
encodes them to 4-bit IMA ADPCM and sends them to the devices. Converts other sound files,
or text, into such WAV files.

Commands:
  check FILE...               check WAV files and print their header values
  encode FILE [-o OUT]        write the ADPCM file (FILE.adpcm beside the source)
  decode FILE [-o OUT]        decode an ADPCM file to a WAV file
  devices [--all] [--json]    list the attached voice devices (or every HID device)
  load FILE [--device PATH | --serial SN]
                              check, encode and send FILE to a voice device
  convert FILE... [-o OUT]    make sound files of any format into loadable sources
  say TEXT [-o OUT]           speak TEXT into a loadable source
  voices                      list the voices say can speak with
  preview FILE [--play] [--png OUT]
                              how the device will sound: quality line, playback, PNG

Run 'orvane-cli COMMAND --help' for a command's options.
Exit status: 0 success, 1 failure (also: results that could not be written), 2 wrong
usage, 130 or 143 interrupted by Ctrl-C or SIGTERM while writing a file.)";

const char* const VerboseHelp =
    "Also show the messages of the libraries underneath (Qt's, the sound server's), anywhere on "
    "the line.";

// The arguments in UTF-8, without the program.
TArguments Arguments(int argc, char* argv[]) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    TArguments args;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // Index 0 is the program and is skipped to match the Linux branch. A null result from
    // CommandLineToArgvW yields no arguments.
    for (int i = 1; wide != nullptr && i < count; ++i) {
        // The first call only measures: with length -1 the size includes the terminating zero, so
        // "ab" gives 3.
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        // At least one byte, so a failed measurement (size 0) still leaves room for the trim below
        // and ends as an empty string.
        std::string arg(size_t(std::max(size, 1)), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), size, nullptr, nullptr);
        // Drops the terminating zero that the conversion wrote.
        arg.resize(arg.size() - 1);
        args.push_back(std::move(arg));
    }
    LocalFree(wide);
    return args;
#else
    // std::min covers argc 0, where there is no program entry to skip.
    return TArguments(argv + std::min(argc, 1), argv + argc);
#endif
}

// A standard stream closed at start gets the null device in its place, so that no file the
// command opens takes its number; standard output's is opened for reading, so that results
// written to it still fail and are reported. A pipe nobody reads fails the write instead of
// ending the process unannounced.
void GuardStandardStreams() {
#ifdef _WIN32
    // UTF-8 text, and the same bytes as on Linux: line ends stay "\n" in files and pipes.
    SetConsoleOutputCP(CP_UTF8);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#else
    for (int fd = 0; fd <= 2; ++fd) {
        // open returns the lowest free descriptor, which is the closed one, so the null device
        // takes exactly its number.
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            ::open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
    }
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

int RunMain(TArguments arguments) {
    // Looked for anywhere on the line.
    SetVerbose(std::find(arguments.begin(), arguments.end(), "--verbose") != arguments.end());
    // Removed before parsing, so it neither ends the option scan as a stray token nor reaches the
    // command.
    std::erase(arguments, "--verbose");

    TCommandLine parser({}, Description);
    // Everything after the command belongs to the command.
    parser.StopAtFirstPositional();
    const TCommandOption help = HelpOption();
    const TCommandOption version{{"v", "version"}, "Displays version information.", {}, {}};
    parser.AddOptions({version, help, {{"verbose"}, VerboseHelp, {}, {}}});
    parser.AddPositional("command",
                         "check, encode, decode, devices, load, convert, say, voices or preview.",
                         "COMMAND [ARGS...]");
    std::string error;
    if (!parser.Parse(arguments, error))
        return UsageError(error);
    const bool helpAsked = parser.IsSet(help);
    // Version is checked before help and before any command, so it wins over both.
    if (parser.IsSet(version)) {
        std::printf("orvane-cli %s\n", ORVANE_VERSION);
        return ExitOk;
    }

    const TArguments& positional = parser.Positional();
    // Help with no command prints the top-level text; without help, a missing command is a usage
    // error.
    if (positional.empty()) {
        if (!helpAsked)
            return UsageError("no command given");
        parser.PrintHelp();
        return ExitOk;
    }
    const std::string& name = positional.front();
    for (const TCommand& command : Commands) {
        if (name == command.Name) {
            TArguments args(positional.begin() + 1, positional.end());
            // Help given before the command is passed on, so `orvane-cli --help load` shows load's
            // own help.
            if (helpAsked)
                args.push_back("--help");
            return command.Run(args);
        }
    }
    // Command names match exactly, case included.
    return UsageError("unknown command '" + name + "'");
}

} // namespace

int main(int argc, char* argv[]) {
    GuardStandardStreams();
    return CheckResultsWritten(RunMain(Arguments(argc, argv)));
}
