#include "cli/plugin/PreviewPlugin.h"

#include "preview/PreviewPlayer.h"
#include "preview/WaveformPainter.h"

#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

bool Verbose = false;

// Orvane's own messages (logging categories "orvane.*") always; what Qt and the libraries below
// it say only with --verbose, so that the command line speaks in its own voice.
void HandleMessage(QtMsgType, const QMessageLogContext& context, const QString& message) {
    const bool ours = context.category && std::strncmp(context.category, "orvane", 6) == 0;
    if (ours || Verbose)
        std::fprintf(stderr, "orvane-cli: %s\n", message.toLocal8Bit().constData());
}

// QGuiApplication keeps a reference to its argument count and list.
int ArgumentCount = 1;
char ProgramName[] = "orvane-cli";
char* Arguments[] = {ProgramName, nullptr};

} // namespace

TPreviewPlugin::TPreviewPlugin() = default;
TPreviewPlugin::~TPreviewPlugin() = default;

void TPreviewPlugin::Start(bool verbose) {
    Verbose = verbose;
    qInstallMessageHandler(HandleMessage);
    // Never a window: the offscreen platform serves with or without a desktop. Drawing text
    // takes the application object.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    FApplication = std::make_unique<QGuiApplication>(ArgumentCount, Arguments);
}

void TPreviewPlugin::Finish() {
    FApplication.reset();
}

std::string TPreviewPlugin::WritePng(const TPreviewSound& sound, const std::string& path, int width,
                                     int height) {
    QImage image(width, height, QImage::Format_RGB32);
    TWaveformPainter waveforms;
    waveforms.SetSound(&sound);
    {
        QPainter painter(&image);
        waveforms.Paint(painter, image.rect());
    }
    // Opened here, so that a failure says what the system said.
    QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString().toStdString();
    QImageWriter writer(&file, "png");
    if (!writer.write(image) || !file.flush())
        return (writer.error() != QImageWriter::UnknownError ? writer.errorString()
                                                             : file.errorString())
            .toStdString();
    return {};
}

std::string TPreviewPlugin::Play(const std::vector<int16_t>& samples,
                                 const std::function<bool()>& stop) {
    TPreviewPlayer player;
    QString failure;
    QEventLoop loop;
    QObject::connect(&player, &TPreviewPlayer::Failed,
                     [&failure](const QString& reason) { failure = reason; });
    QObject::connect(&player, &TPreviewPlayer::Finished, &loop, &QEventLoop::quit);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (stop())
            player.Stop();
    });
    if (!player.Play(samples))
        return failure.toStdString();
    watch.start(50);
    loop.exec();
    return failure.toStdString();
}

IPreviewOutput* OrvanePreviewOutput() {
    static auto* output =
        new TPreviewPlugin; // Finish ends its work; the rest goes with the process
    return output;
}
