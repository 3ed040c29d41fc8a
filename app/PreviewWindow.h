#pragma once

#include "preview/PreviewFigures.h"
#include "preview/PreviewSound.h"

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class TPreviewPlayer;
class TWaveformView;

// What the device will play, seen and heard before a load: the source and the device's sound
// drawn on one time axis, their playback, and the quality line.
class TPreviewWindow : public QWidget {
    Q_OBJECT
public:
    explicit TPreviewWindow(QWidget* parent = nullptr);
    ~TPreviewWindow() override;

    // Reads the source and makes its device sound; false, with the reason shown, when the file
    // cannot be read.
    bool ShowSource(const QString& path);
    // The encoder whose stream the device's sound is made from: the one Load would use.
    void SetEncoder(TEncoderChoice encoder) { FEncoder = encoder; }
    const QString& SourcePath() const { return FPath; }
    const TPreviewSound& Sound() const { return FSound; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    enum class TTrack { Source, Device };
    void PlayFrom(TTrack track, std::size_t sample);
    void UpdateButtons();

    TEncoderChoice FEncoder = TEncoderChoice::Reference;
    QString FPath;
    TPreviewSound FSound;
    TTrack FTrack = TTrack::Device;
    QString FUnavailable;

    TWaveformView* FView = nullptr;
    QLabel* FQualityLab = nullptr;
    QPushButton* FPlaySourceBut = nullptr;
    QPushButton* FPlayDeviceBut = nullptr;
    QPushButton* FStopBut = nullptr;
    QLabel* FAudioLab = nullptr;
    TPreviewPlayer* FPlayer = nullptr;
};
