#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/Interruption.h"

#include "audio/OutputPaths.h"
#include "protocol/VoiceDevice.h"

#include <QFileInfo>

#include <cstdio>

int RunEncode(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Checks a WAV file and encodes its samples into a raw 4-bit IMA ADPCM file, by default\n"
        "beside the source (hello.wav gives hello.adpcm). Prints the ADPCM file's size and the\n"
        "time it holds, and warns when it is longer than one transfer carries (524284 bytes,\n"
        "about 131 seconds). With --encoder search it also says how much closer to the source\n"
        "the sound is than with the reference encoder (SNR gain). Exit 0 when the file was\n"
        "written, 1 otherwise."));
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The source WAV file."));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("Write the ADPCM file to <OUT>."),
                                    QStringLiteral("OUT"));
    parser.addOption(output);
    const QCommandLineOption encoder = EncoderOption();
    parser.addOption(encoder);
    int exitCode = ExitOk;
    if (!ParseCommandLine(parser, args, QStringLiteral("encode"), exitCode))
        return exitCode;
    const QStringList files = parser.positionalArguments();
    if (files.size() != 1)
        return UsageError(QStringLiteral("encode: expects one FILE"), QStringLiteral("encode"));
    TEncoderChoice choice = TEncoderChoice::Reference;
    if (!ReadEncoderChoice(parser, encoder, QStringLiteral("encode"), choice))
        return ExitUsage;

    const QString source = files.first();
    const QString adpcm =
        parser.isSet(output) ? parser.value(output) : DisplayPath(AdpcmPathFor(NativePath(source)));
    if (!CheckSource(source))
        return ExitFailed;
    // Refused before anything is written: the finished file would take the source's place.
    if (adpcm == source || SameFile(adpcm, source)) {
        Report(adpcm, QStringLiteral("the output would overwrite the source %1").arg(source));
        return ExitFailed;
    }
    WatchInterruptions();
    QString encoding;
    if (const TResult encoded = EncodeWithChoice(source, NativePath(adpcm), choice, encoding,
                                                 nullptr, InterruptToken());
        !encoded) {
        if (encoded.Error == TFileError::Stopped)
            return ReportInterrupted(QStringLiteral("encoding"), NativePath(adpcm));
        ReportFileFailure(encoded, QStringLiteral("ADPCM"));
        return ExitFailed;
    }

    const auto size = uint64_t(QFileInfo(adpcm).size());
    std::printf("%s: %llu bytes, %s, %s\n", adpcm.toLocal8Bit().constData(),
                static_cast<unsigned long long>(size),
                DescribeSamples(size).toLocal8Bit().constData(),
                encoding.toLocal8Bit().constData());
    FlushResults();
    if (size > MaxStreamLength)
        Report(adpcm, QStringLiteral("warning: longer than one transfer carries (%1 bytes, about "
                                     "131 s); a load sends only its first %1 bytes")
                          .arg(MaxStreamLength));
    return ExitOk;
}
