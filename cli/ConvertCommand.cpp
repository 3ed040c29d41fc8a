#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/ImportSupport.h"

#include <cstdio>

bool TImportOptionSet::Read(const QCommandLineParser& parser, const QString& command,
                            TImportOptions& options) const {
    options.Trim = parser.isSet(Trim);
    if (parser.isSet(Level) && !ParseLevel(parser.value(Level).toStdString(), options)) {
        UsageError(QStringLiteral("%1: --level expects peak, loudness, loudness=LUFS (-70 to 0) "
                                  "or off, not '%2'")
                       .arg(command, parser.value(Level)),
                   command);
        return false;
    }
    return true;
}

QString DescribeImport(const TImportReport& report) {
    return QString::fromStdString(report.Summary());
}

void ReportImportError(const TImportReport& report) {
    std::fprintf(stderr, "orvane-cli: %s\n", DisplayPath(report.Error).toLocal8Bit().constData());
}

QString ConvertForLoad(const QString& source) {
    const std::string target = ConvertedPathFor(NativePath(source));
    const TImportReport report = ImportSound(NativePath(source), target, {});
    if (!report.Ok) {
        ReportImportError(report);
        return {};
    }
    Report(
        source,
        QStringLiteral("converted into %1: %2").arg(DisplayPath(target), DescribeImport(report)));
    return DisplayPath(target);
}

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

    for (const QString& file : files) {
        const std::string target = parser.isSet(output) ? NativePath(parser.value(output))
                                                        : ConvertedPathFor(NativePath(file));
        const TImportReport report = ImportSound(NativePath(file), target, options);
        if (!report.Ok) {
            ReportImportError(report);
            exitCode = ExitFailed;
            continue;
        }
        std::printf("%s -> %s: %s\n", file.toLocal8Bit().constData(),
                    DisplayPath(target).toLocal8Bit().constData(),
                    DescribeImport(report).toLocal8Bit().constData());
        std::fflush(stdout);
    }
    return exitCode;
}
