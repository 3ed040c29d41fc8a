#include "OrvaneVersion.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/PreviewOutput.h"
#include "cli/PreviewOutputLoader.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>

namespace {

struct TCommand {
    const char* Name;
    int (*Run)(const QStringList& args);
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

// Only `preview --png` and `preview --play` need Qt Gui and Multimedia, from the plugin, which
// also makes the application object that drawing text takes.
bool NeedsPreviewOutput(int argc, char* argv[]) {
    int i = 1;
    while (i < argc && argv[i][0] == '-')
        ++i;
    if (i == argc || std::strcmp(argv[i], "preview") != 0)
        return false;
    bool output = false;
    for (++i; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return false;
        output = output || std::strcmp(argv[i], "--play") == 0 ||
                 std::strcmp(argv[i], "--png") == 0 || std::strncmp(argv[i], "--png=", 6) == 0;
    }
    return output;
}

const QString VerboseHelp = QStringLiteral(
    "Also show the messages of the libraries underneath (Qt's, the sound server's), anywhere on "
    "the line.");

bool Verbose = false;

// Orvane's own messages (logging categories "orvane.*") always; what Qt and the libraries
// below it say only with --verbose, so that the command line speaks in its own voice.
void HandleMessage(QtMsgType, const QMessageLogContext& context, const QString& message) {
    const bool ours = context.category && std::strncmp(context.category, "orvane", 6) == 0;
    if (ours || Verbose)
        std::fprintf(stderr, "orvane-cli: %s\n", message.toLocal8Bit().constData());
}

// A standard stream closed at start gets /dev/null in its place, so that no file the command
// opens takes its number; standard output's is opened for reading, so that results written to
// it still fail and are reported. A pipe nobody reads fails the write instead of ending the
// process unannounced.
void GuardStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            ::open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
    }
    std::signal(SIGPIPE, SIG_IGN);
}

int RunMain(int argc, char* argv[]);

} // namespace

int main(int argc, char* argv[]) {
    GuardStandardStreams();
    return CheckResultsWritten(RunMain(argc, argv));
}

namespace {

int RunMain(int argc, char* argv[]) {
    // Qt speaks up from the start (while the application object is made, say), so --verbose is
    // looked for first, anywhere on the line.
    Verbose = std::any_of(argv + 1, argv + argc,
                          [](const char* arg) { return std::strcmp(arg, "--verbose") == 0; });
    qInstallMessageHandler(HandleMessage);
    std::unique_ptr<QCoreApplication> app;
    if (NeedsPreviewOutput(argc, argv)) {
        std::string error;
        IPreviewOutput* output = LoadPreviewOutput(error);
        if (!output) {
            std::fprintf(stderr, "orvane-cli: preview: %s\n", error.c_str());
            return ExitFailed;
        }
        app = output->CreateApplication(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("orvane-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeAll(QStringLiteral("--verbose"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(Description));
    // Everything after the command belongs to the command.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption help = HelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addOptions({help, QCommandLineOption(QStringLiteral("verbose"), VerboseHelp)});
    parser.addPositionalArgument(
        QStringLiteral("command"),
        QStringLiteral("check, encode, decode, devices, load, convert, say, voices or preview."),
        QStringLiteral("COMMAND [ARGS...]"));
    if (!parser.parse(arguments))
        return UsageError(ParserError(parser));
    const bool helpAsked = parser.isSet(help);
    if (parser.isSet(version)) {
        std::printf("orvane-cli %s\n", ORVANE_VERSION);
        return ExitOk;
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        if (!helpAsked)
            return UsageError(QStringLiteral("no command given"));
        PrintHelp(parser, {});
        return ExitOk;
    }
    const QString name = positional.first();
    for (const TCommand& command : Commands) {
        if (name == QLatin1String(command.Name)) {
            QStringList args = {arguments.first()};
            args += positional.mid(1);
            if (helpAsked)
                args += QStringLiteral("--help");
            return command.Run(args);
        }
    }
    return UsageError(QStringLiteral("unknown command '%1'").arg(name));
}

} // namespace
