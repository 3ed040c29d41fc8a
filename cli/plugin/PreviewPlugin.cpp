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

std::unique_ptr<QCoreApplication> TPreviewPlugin::CreateApplication(int& argc, char** argv) {
    // Never a window: the offscreen platform serves with or without a desktop.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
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
