#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include "audio/OutputPaths.h"
#include "audio/WavHandler.h"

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
    QFile source(adpcm);
    if (!source.open(QIODevice::ReadOnly)) {
        Report(adpcm, QStringLiteral("cannot open: %1").arg(source.errorString()));
        return ExitFailed;
    }
    const auto size = uint64_t(source.size());
    source.close();
    if (wav == adpcm || SameFile(wav, adpcm)) {
        Report(wav, QStringLiteral("the output would overwrite the source"));
        return ExitFailed;
    }
    // A converter without files: decoding uses only its decoder.
    TWavHandler decoder(nullptr, nullptr);
    if (!decoder.Adpcm2Wav(NativePath(adpcm).c_str(), NativePath(wav).c_str())) {
        Report(wav, QStringLiteral("cannot write the WAV file"));
        return ExitFailed;
    }
    std::printf("%s: %s\n", wav.toLocal8Bit().constData(),
                DescribeSamples(size).toLocal8Bit().constData());
    return ExitOk;
}
