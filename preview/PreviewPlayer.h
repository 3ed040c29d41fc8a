#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class QAudioSink;
class TPulsePlayback;

// Plays 8000 Hz 16-bit mono samples through the desktop's default audio output and reports
// where playback stands.
class TPreviewPlayer : public QObject {
    Q_OBJECT
public:
    explicit TPreviewPlayer(QObject* parent = nullptr);
    ~TPreviewPlayer() override;

    // Why nothing can be played, or empty when the default output takes the format. Asked
    // afresh each time: a sound server that started after this program is found too.
    static QString UnavailableReason();

    // Plays `samples` from sample `from` on; false, with Failed emitted, when output fails.
    bool Play(const std::vector<int16_t>& samples, std::size_t from = 0);
    void Stop();
    bool Playing() const { return FSink != nullptr || FPulse != nullptr; }
    // The sample being heard now, counted in the samples handed to Play.
    std::size_t Position() const;

signals:
    void PositionChanged(std::size_t sample);
    // Every sample was played, or Stop was called.
    void Finished();
    void Failed(const QString& reason);

private:
    void OnStateChanged();
    void Finish();

    std::unique_ptr<QAudioSink> FSink;
    std::unique_ptr<TPulsePlayback> FPulse; // when Qt found no output at its start
    QByteArray FBytes;
    QBuffer FBuffer;
    QTimer FTicker;
    QTimer FDraining;
    std::size_t FFrom = 0;
    std::size_t FCount = 0;
    mutable std::size_t FHeard = 0;
};
