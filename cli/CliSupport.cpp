#include "cli/CliSupport.h"

#include "audio/AdpcmFiles.h"
#include "audio/FileSystem.h"
#include "audio/WavHeader.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int SamplesPerSecond = 8000;

int ResultsError = 0; // errno of the first failed write to standard output

void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
}

} // namespace

bool FlushResults() {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    if (ResultsError == 0)
        ResultsError = errno != 0 ? errno : EIO;
    return false;
}

int CheckResultsWritten(int exitCode) {
    if (FlushResults())
        return exitCode;
    Report(QStringLiteral("standard output"),
           WithReason(QStringLiteral("cannot write the results"),
                      QString::fromLocal8Bit(std::strerror(ResultsError))));
    return exitCode == ExitOk ? ExitFailed : exitCode;
}

void Report(const QString& subject, const QString& text) {
    Print(stderr, QStringLiteral("orvane-cli: %1: %2\n").arg(subject, text));
}

int UsageError(const QString& text, const QString& command) {
    const QString help = command.isEmpty() ? QStringLiteral("orvane-cli --help")
                                           : "orvane-cli " + command + " --help";
    Print(stderr,
          QStringLiteral("orvane-cli: %1\nTry '%2' for more information.\n").arg(text, help));
    return ExitUsage;
}

QString ParserError(const QCommandLineParser& parser) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        const QString& name = unknown.first();
        return QStringLiteral("unknown option '%1%2'")
            .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name);
    }
    QString text = parser.errorText();
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

QCommandLineOption HelpOption() {
    return QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                              QStringLiteral("Displays help on commandline options."));
}

bool ParseCommandLine(QCommandLineParser& parser, const QStringList& args, const QString& command,
                      int& exitCode) {
    const QCommandLineOption help = HelpOption();
    parser.addOption(help);
    if (!parser.parse(args)) {
        exitCode = UsageError(ParserError(parser), command);
        return false;
    }
    if (parser.isSet(help)) {
        PrintHelp(parser, command);
        exitCode = ExitOk;
        return false;
    }
    return true;
}

void PrintHelp(const QCommandLineParser& parser, const QString& command) {
    QString text = parser.helpText();
    // Qt names the program by the path it was started with.
    const QStringList arguments = QCoreApplication::arguments();
    const QString started = "Usage: " + (arguments.isEmpty() ? QString() : arguments.first());
    const QString wanted =
        command.isEmpty() ? QStringLiteral("Usage: orvane-cli") : "Usage: orvane-cli " + command;
    if (text.startsWith(started))
        text.replace(0, started.size(), wanted);
    Print(stdout, text);
}

std::string NativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString DisplayPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

bool SameFile(const QString& a, const QString& b) {
    return IsSameFile(NativePath(a), NativePath(b));
}

QString WithReason(const QString& text, const QString& reason) {
    return reason.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, reason);
}

void ReportFileFailure(const TResult& result, const QString& outputKind) {
    const QString reason = QString::fromLocal8Bit(result.Reason);
    if (result.Error == TFileError::SourceChanged)
        Report(DisplayPath(result.Path), reason);
    else if (result.Error == TFileError::CannotRead)
        Report(DisplayPath(result.Path), QStringLiteral("cannot open: %1").arg(reason));
    else
        Report(DisplayPath(result.Path),
               WithReason(QStringLiteral("cannot write the %1 file").arg(outputKind), reason));
}

TCheckResult CheckWav(const QString& wavPath) {
    const TWavHeaderInfo header = ReadWavHeader(NativePath(wavPath).c_str());
    TCheckResult result;
    result.Passed = header.Passed();
    if (header.HasValues()) {
        for (const std::string& line : WavHeaderValues(header))
            result.Values += QString::fromStdString(line);
    }
    if (!result.Passed)
        result.Failure = QString::fromStdString(WavFaultText(header.Fault()));
    // The check's own text says only that the file did not open; the command line says why.
    if (!result.Passed && header.Fault() == TWavFault::CantOpen)
        result.Failure = WithReason(result.Failure, QString::fromLocal8Bit(header.OpenProblem));
    return result;
}

bool CheckSource(const QString& wavPath) {
    const TCheckResult result = CheckWav(wavPath);
    if (!result.Passed)
        Report(wavPath, result.Failure);
    return result.Passed;
}

QString DescribeSamples(uint64_t adpcmBytes) {
    const uint64_t samples = adpcmBytes * 2;
    return QStringLiteral("%1 samples, %2 s")
        .arg(samples)
        .arg(double(samples) / SamplesPerSecond, 0, 'f', 3);
}

QCommandLineOption EncoderOption() {
    return QCommandLineOption(
        QStringLiteral("encoder"),
        QStringLiteral("The ADPCM encoder: 'reference' (the default, the usual greedy IMA ADPCM "
                       "encoder) or 'search' (searches the device's decoder states for a "
                       "stream that sounds closer to the source; slower)."),
        QStringLiteral("NAME"), QStringLiteral("reference"));
}

bool ReadEncoderChoice(const QCommandLineParser& parser, const QCommandLineOption& option,
                       const QString& command, TEncoderChoice& choice) {
    const QString name = parser.value(option);
    if (name == QStringLiteral("reference")) {
        choice = TEncoderChoice::Reference;
    } else if (name == QStringLiteral("search")) {
        choice = TEncoderChoice::Search;
    } else {
        UsageError(command + QStringLiteral(": --encoder must be 'search' or 'reference', not '") +
                       name + QLatin1Char('\''),
                   command);
        return false;
    }
    return true;
}

TResult EncodeWithChoice(const QString& wavPath, const std::string& adpcmPath,
                         TEncoderChoice choice, QString& summary, TWrittenStream* written,
                         const TStopToken& stop) {
    const bool search = choice == TEncoderChoice::Search;
    TEncodingFigures figures;
    TResult encoded = EncodeWavFile(NativePath(wavPath), adpcmPath, choice,
                                    search ? &figures : nullptr, {}, written, stop);
    summary = search ? QStringLiteral("search encoder, SNR %1%2 dB over the reference encoder")
                           .arg(figures.GainDb() >= 0 ? QStringLiteral("+") : QString())
                           .arg(figures.GainDb(), 0, 'f', 2)
                     : QStringLiteral("reference encoder");
    return encoded;
}
