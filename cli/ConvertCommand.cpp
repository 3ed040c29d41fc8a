#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/ImportSupport.h"
#include "cli/Interruption.h"

#include <cstdio>

int RunConvert(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Converts any sound file libsndfile reads (WAV of any encoding, FLAC, Ogg Vorbis, Opus,\n"
        "MP3, AIFF, CAF, ...) into a source file that passes the check: a canonical PCM WAV,\n"
        "8000 Hz, 16-bit mono, by default NAME_8k.wav beside the source (hello.mp3 gives\n"
        "hello_8k.wav), replacing an earlier one. Channels are mixed to mono. Prints one line a\n"
        "file: what it was and what it became. A file longer than a device holds (about 131 s)\n"
        "is converted whole; loading keeps its first 131 s. Exit 0 when every file was\n"
        "converted, 1 otherwise."));
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Sound files to convert."),
                                 QStringLiteral("FILE..."));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("Write to <OUT> (one FILE only)."),
                                    QStringLiteral("OUT"));
    parser.addOption(output);
    const TImportOptionSet importOptions;
    importOptions.AddTo(parser);
    int exitCode = ExitOk;
    const QString command = QStringLiteral("convert");
    if (!ParseCommandLine(parser, args, command, exitCode))
        return exitCode;
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty())
        return UsageError(QStringLiteral("convert: no file given"), command);
    if (parser.isSet(output) && files.size() != 1)
        return UsageError(QStringLiteral("convert: -o takes one FILE"), command);
    TImportOptions options;
    if (!importOptions.Read(parser, command, options))
        return ExitUsage;

    WatchInterruptions();
    options.Stop = InterruptToken();
    for (const QString& file : files) {
        const std::string target = parser.isSet(output) ? NativePath(parser.value(output))
                                                        : ConvertedPathFor(NativePath(file));
        const TImportReport report = ImportSound(NativePath(file), target, options);
        if (report.Stopped)
            return ReportInterrupted(QStringLiteral("converting %1").arg(file), target);
        if (!report.Ok) {
            ReportImportError(report);
            exitCode = ExitFailed;
            continue;
        }
        std::printf("%s -> %s: %s\n", file.toLocal8Bit().constData(),
                    DisplayPath(target).toLocal8Bit().constData(),
                    DescribeImport(report).toLocal8Bit().constData());
        FlushResults();
    }
    return exitCode;
}
