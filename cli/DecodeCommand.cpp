#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/Interruption.h"

#include "audio/AdpcmFiles.h"
#include "audio/OutputPaths.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

// hello.adpcm decodes to hello_recovered.wav, as the window would name it for hello.wav; never to
// hello.wav, which may be the source it came from.
QString DefaultOutput(const QString& adpcm) {
    const QString ending = QStringLiteral(".adpcm");
    QString wav = adpcm;
    if (QFileInfo(adpcm).fileName().endsWith(ending, Qt::CaseInsensitive))
        wav = adpcm.chopped(ending.size()) + QStringLiteral(".wav");
    return DisplayPath(DecodedWavPathFor(NativePath(wav)));
}

// A RIFF header, whether or not the WAV check would take the file.
bool StartsLikeWav(const QString& path) {
    QFile file(path);
    return QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly) && file.read(4) == "RIFF";
}

} // namespace

int RunDecode(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Decodes a raw 4-bit IMA ADPCM file into a 16-bit mono 8000 Hz WAV file, by default\n"
        "beside it (hello.adpcm gives hello_recovered.wav), so that you can hear what the\n"
        "device will play. Exit 0 when the file was written, 1 otherwise."));
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The ADPCM file."));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("Write the WAV file to <OUT>."),
                                    QStringLiteral("OUT"));
    const QCommandLineOption force(
        QStringLiteral("force"),
        QStringLiteral("Decode FILE as ADPCM even when it starts with a WAV header."));
    parser.addOptions({output, force});
    int exitCode = ExitOk;
    if (!ParseCommandLine(parser, args, QStringLiteral("decode"), exitCode))
        return exitCode;
    const QStringList files = parser.positionalArguments();
    if (files.size() != 1)
        return UsageError(QStringLiteral("decode: expects one FILE"), QStringLiteral("decode"));

    const QString adpcm = files.first();
    const QString wav = parser.isSet(output) ? parser.value(output) : DefaultOutput(adpcm);
    // Raw ADPCM has no header; a WAV file decoded as ADPCM would be noise of four times its
    // length, which nobody asks for on purpose.
    if (!parser.isSet(force) && StartsLikeWav(adpcm)) {
        Report(adpcm, QStringLiteral("a WAV file, not raw ADPCM: 'orvane-cli encode %1' writes its "
                                     "ADPCM file, 'orvane-cli preview %1 --play' plays what the "
                                     "device would; --force decodes it anyway")
                          .arg(adpcm));
        return ExitFailed;
    }
    // Only a regular file: a FIFO or a device such as /dev/zero would block or never end.
    uint64_t size = 0;
    WatchInterruptions();
    const TResult decoded =
        DecodeAdpcmFile(NativePath(adpcm), NativePath(wav), &size, InterruptToken());
    if (decoded.Error == TFileError::Stopped)
        return ReportInterrupted(QStringLiteral("decoding"), NativePath(wav));
    if (decoded.Error == TFileError::IsTheSource) {
        Report(wav, QStringLiteral("the output would overwrite the source %1").arg(adpcm));
        return ExitFailed;
    }
    if (decoded.Error == TFileError::TooLarge) {
        Report(adpcm, QStringLiteral("too long to decode: %1 bytes would make more WAV data than a "
                                     "WAV header can describe (at most %2 bytes)")
                          .arg(size)
                          .arg(MaxAdpcmBytesForWav));
        return ExitFailed;
    }
    if (!decoded) {
        ReportFileFailure(decoded, QStringLiteral("WAV"));
        return ExitFailed;
    }
    std::printf("%s: %s\n", wav.toLocal8Bit().constData(),
                DescribeSamples(size).toLocal8Bit().constData());
    return ExitOk;
}
