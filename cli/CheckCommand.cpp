#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include "import/SoundImport.h"

#include <cstdio>

int RunCheck(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Checks each WAV file's 44-byte header (canonical layout, PCM, 8000 samples per second,\n"
        "16-bit mono). Prints each file's name and header values on standard output, and the\n"
        "reason a file failed on standard error, with a hint when 'orvane-cli convert' can make\n"
        "a loadable copy of it. Exit 0 when every file passed, 1 otherwise."));
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("WAV files to check."),
                                 QStringLiteral("FILE..."));
    int exitCode = ExitOk;
    if (!ParseCommandLine(parser, args, QStringLiteral("check"), exitCode))
        return exitCode;
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty())
        return UsageError(QStringLiteral("check: no file given"), QStringLiteral("check"));

    for (const QString& file : files) {
        const TCheckResult result = CheckWav(file);
        std::printf("%s:\n", file.toLocal8Bit().constData());
        for (const QString& line : result.Values)
            std::printf("\t%s\n", line.toLocal8Bit().constData());
        // Keeps the values ahead of the failure where both streams share a terminal.
        FlushResults();
        if (!result.Passed) {
            Report(file, result.Failure);
            if (IsReadableAudio(NativePath(file)))
                Report(file,
                       QStringLiteral("'orvane-cli convert %1' makes a loadable copy").arg(file));
            exitCode = ExitFailed;
        }
    }
    return exitCode;
}
