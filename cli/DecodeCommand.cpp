#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include "audio/OutputPaths.h"
#include "audio/SourceFile.h"
#include "audio/WavHandler.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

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
    std::string reason;
    std::FILE* source = OpenSourceFile(NativePath(adpcm).c_str(), &reason);
    if (source == nullptr) {
        Report(adpcm, QStringLiteral("cannot open: %1").arg(QString::fromLocal8Bit(reason)));
        return ExitFailed;
    }
    struct stat st {};
    const bool measured = ::fstat(::fileno(source), &st) == 0;
    std::fclose(source);
    const uint64_t size = measured ? uint64_t(st.st_size) : 0;
    if (size > MaxAdpcmBytesForWav) {
        Report(adpcm, QStringLiteral("too long to decode: %1 bytes would make more WAV data than a "
                                     "WAV header can describe (at most %2 bytes)")
                          .arg(size)
                          .arg(MaxAdpcmBytesForWav));
        return ExitFailed;
    }
    if (wav == adpcm || SameFile(wav, adpcm)) {
        Report(wav, QStringLiteral("the output would overwrite the source %1").arg(adpcm));
        return ExitFailed;
    }
    // A converter without files: decoding uses only its decoder.
    TWavHandler decoder(nullptr, nullptr);
    errno = 0;
    if (!decoder.Adpcm2Wav(NativePath(adpcm).c_str(), NativePath(wav).c_str())) {
        Report(wav,
               WithReason(QStringLiteral("cannot write the WAV file"), WriteProblem(wav, errno)));
        return ExitFailed;
    }
    std::printf("%s: %s\n", wav.toLocal8Bit().constData(),
                DescribeSamples(size).toLocal8Bit().constData());
    return ExitOk;
}
