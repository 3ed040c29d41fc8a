#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/Interruption.h"
#include "cli/PreviewOutput.h"
#include "cli/PreviewOutputLoader.h"

#include "preview/PreviewFigures.h"
#include "preview/PreviewSound.h"

#include <QSize>

#include <cstdio>

namespace {

constexpr int MaxImageSide = 20000;

// A positive size no larger than MaxImageSide, or 0.
int ImageSide(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value > 0 && value <= MaxImageSide ? value : 0;
}

} // namespace

int RunPreview(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Makes in memory what a voice device will play of a WAV file (its samples encoded and\n"
        "decoded, cut where one transfer ends) and prints one line: duration, peak level, the\n"
        "SNR of the device's sound against the source, the segmental SNR over 20 ms segments\n"
        "(each clamped to -10..60 dB, silent ones left out) and what the cap cuts, for the\n"
        "encoder a load would use (--encoder). Writes no file unless --png is given. Exit 0 on\n"
        "success, 1 otherwise."));
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The source WAV file."));
    const QCommandLineOption play(QStringLiteral("play"),
                                  QStringLiteral("Play the device's sound on the default audio "
                                                 "output and wait until it ends (Ctrl-C stops)."));
    const QCommandLineOption png(
        QStringLiteral("png"), QStringLiteral("Draw the source and the device's sound into <OUT>."),
        QStringLiteral("OUT"));
    const QCommandLineOption width(QStringLiteral("width"),
                                   QStringLiteral("The PNG's width in pixels (default 1200)."),
                                   QStringLiteral("W"), QStringLiteral("1200"));
    const QCommandLineOption height(QStringLiteral("height"),
                                    QStringLiteral("The PNG's height in pixels (default 400)."),
                                    QStringLiteral("H"), QStringLiteral("400"));
    const QCommandLineOption encoder = EncoderOption();
    parser.addOptions({play, png, width, height, encoder});
    int exitCode = ExitOk;
    if (!ParseCommandLine(parser, args, QStringLiteral("preview"), exitCode))
        return exitCode;
    const QStringList files = parser.positionalArguments();
    if (files.size() != 1)
        return UsageError(QStringLiteral("preview: expects one FILE"), QStringLiteral("preview"));
    const QSize size(ImageSide(parser.value(width)), ImageSide(parser.value(height)));
    if (size.isEmpty())
        return UsageError(QStringLiteral("preview: --width and --height take a number of pixels "
                                         "from 1 to %1")
                              .arg(MaxImageSide),
                          QStringLiteral("preview"));
    if ((parser.isSet(width) || parser.isSet(height)) && !parser.isSet(png))
        return UsageError(QStringLiteral("preview: --width and --height need --png"),
                          QStringLiteral("preview"));

    TEncoderChoice choice = TEncoderChoice::Reference;
    if (!ReadEncoderChoice(parser, encoder, QStringLiteral("preview"), choice))
        return ExitUsage;

    const QString source = files.first();
    if (!CheckSource(source))
        return ExitFailed;
    std::vector<int16_t> samples;
    if (const TResult read = TPreviewSound::ReadSource(NativePath(source), samples); !read) {
        Report(source,
               WithReason(QStringLiteral("cannot read it"), QString::fromLocal8Bit(read.Reason)));
        return ExitFailed;
    }
    const TPreviewSound sound(std::move(samples), choice);
    std::printf("%s\n", QualityLine(MeasurePreview(sound)).c_str());
    FlushResults();

    if (!parser.isSet(png) && !parser.isSet(play))
        return ExitOk;
    std::string error;
    IPreviewOutput* output = LoadPreviewOutput(error);
    if (!output) {
        Report(QStringLiteral("preview"), QString::fromStdString(error));
        return ExitFailed;
    }
    if (parser.isSet(png)) {
        error = output->WritePng(sound, NativePath(parser.value(png)), size.width(), size.height());
        if (!error.empty()) {
            Report(parser.value(png), WithReason(QStringLiteral("cannot write the PNG file"),
                                                 QString::fromStdString(error)));
            return ExitFailed;
        }
    }
    if (parser.isSet(play)) {
        WatchInterruptions();
        bool interrupted = false;
        error = output->Play(sound.Device(), [&interrupted] {
            interrupted = interrupted || InterruptRequested();
            return interrupted;
        });
        if (!error.empty()) {
            Report(source, QString::fromStdString(error));
            return ExitFailed;
        }
        if (interrupted) {
            Report(source, QStringLiteral("playback stopped"));
            return ExitFailed;
        }
    }
    return ExitOk;
}
