#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include "audio/AdpcmFiles.h"
#include "audio/OutputPaths.h"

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
    parser.addOption(output);
    int exitCode = ExitOk;
    if (!ParseCommandLine(parser, args, QStringLiteral("decode"), exitCode))
        return exitCode;
    const QStringList files = parser.positionalArguments();
    if (files.size() != 1)
        return UsageError(QStringLiteral("decode: expects one FILE"), QStringLiteral("decode"));

    const QString adpcm = files.first();
    const QString wav = parser.isSet(output) ? parser.value(output) : DefaultOutput(adpcm);
    // Only a regular file: a FIFO or a device such as /dev/zero would block or never end.
    uint64_t size = 0;
    const TResult decoded = DecodeAdpcmFile(NativePath(adpcm), NativePath(wav), &size);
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
