#include "preview/PreviewPlayer.h"

#include "preview/PulsePlayback.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

#include <algorithm>

namespace {

QAudioFormat PreviewFormat() {
    QAudioFormat format;
    format.setSampleRate(8000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

} // namespace

TPreviewPlayer::TPreviewPlayer(QObject* parent) : QObject(parent) {
    FTicker.setInterval(30);
    connect(&FTicker, &QTimer::timeout, this, [this] {
        emit PositionChanged(Position());
        if (FPulse && FPulse->Ended()) {
            const QString error = QString::fromStdString(FPulse->Error());
            Finish();
            if (!error.isEmpty())
                emit Failed(QStringLiteral("The audio output failed while playing: %1").arg(error));
            emit Finished();
        }
    });
    FDraining.setSingleShot(true);
    connect(&FDraining, &QTimer::timeout, this, &TPreviewPlayer::Stop);
}

TPreviewPlayer::~TPreviewPlayer() {
    if (FSink) {
        FSink->disconnect(this);
        FSink->stop();
    }
}

QString TPreviewPlayer::UnavailableReason() {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        // Qt looked for a sound server once, at its start; one may have started since.
        std::string reason;
        if (TPulsePlayback::ServerReachable(reason))
            return {};
        return QStringLiteral("No audio output: no sound device or sound server was found");
    }
    if (!device.isFormatSupported(PreviewFormat())) {
        return QStringLiteral("The audio output %1 cannot play 8000 Hz 16-bit mono")
            .arg(device.description());
    }
    return {};
}

bool TPreviewPlayer::Play(const std::vector<int16_t>& samples, std::size_t from) {
    Stop();
    const QString reason = UnavailableReason();
    if (!reason.isEmpty()) {
        emit Failed(reason);
        return false;
    }
    FFrom = std::min(from, samples.size());
    FCount = samples.size() - FFrom;
    FHeard = 0;
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        FPulse = std::make_unique<TPulsePlayback>();
        std::string why;
        if (!FPulse->Start({samples.begin() + std::ptrdiff_t(FFrom), samples.end()}, why)) {
            FPulse.reset();
            emit Failed(QStringLiteral("The audio output could not be opened: %1")
                            .arg(QString::fromStdString(why)));
            return false;
        }
        FTicker.start();
        return true;
    }
    FBytes = QByteArray(reinterpret_cast<const char*>(samples.data() + FFrom),
                        qsizetype(FCount * sizeof(int16_t)));
    FBuffer.setBuffer(&FBytes);
    FBuffer.open(QIODevice::ReadOnly);
    FSink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), PreviewFormat());
    connect(FSink.get(), &QAudioSink::stateChanged, this, &TPreviewPlayer::OnStateChanged);
    FSink->start(&FBuffer);
    if (FSink->error() != QAudio::NoError) {
        Finish();
        emit Failed(QStringLiteral("The audio output could not be opened"));
        return false;
    }
    FTicker.start();
    return true;
}

void TPreviewPlayer::Stop() {
    if (FSink || FPulse) {
        Finish();
        emit Finished();
    }
}

std::size_t TPreviewPlayer::Position() const {
    if (FPulse) {
        FHeard = std::max(FHeard, std::min(FPulse->Heard(), FCount));
        return FFrom + FHeard;
    }
    if (!FSink) {
        return FFrom;
    }
    // Handed to the output, less what still waits in its buffer: what is being heard.
    const qint64 handed = FSink->processedUSecs() * 8 / 1000;
    const qint64 queued = (FSink->bufferSize() - FSink->bytesFree()) / qint64(sizeof(int16_t));
    const auto played = std::size_t(std::max<qint64>(handed - queued, 0));
    // Both counts move in steps of their own; the cursor must never step back.
    FHeard = std::max(FHeard, std::min(played, FCount));
    return FFrom + FHeard;
}

void TPreviewPlayer::OnStateChanged() {
    if (!FSink) {
        return;
    }
    // Idle: every sample has been handed to the output, whose own buffer still holds the last
    // ones; stopping now would cut them off, so playback ends once that buffer has played.
    if (FSink->state() == QAudio::IdleState && FBuffer.atEnd()) {
        if (!FDraining.isActive()) {
            FDraining.start(int(FSink->bufferSize() / qsizetype(sizeof(int16_t) * 8)) + 150);
        }
    } else if (FSink->state() == QAudio::StoppedState && FSink->error() != QAudio::NoError) {
        Finish();
        emit Failed(QStringLiteral("The audio output failed while playing"));
        emit Finished();
    }
}

void TPreviewPlayer::Finish() {
    FTicker.stop();
    FDraining.stop();
    FPulse.reset(); // stops it and waits for its thread
    // Taken out first: stopping the sink reports a state change that must find it gone.
    if (std::unique_ptr<QAudioSink> sink = std::move(FSink)) {
        sink->disconnect(this);
        sink->stop();
    }
    FBuffer.close();
}
