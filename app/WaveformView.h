#pragma once

#include "preview/WaveformPainter.h"

#include <QWidget>

#include <cstddef>
#include <optional>

// The two waveforms of the preview; a click asks for playback from the sample under it.
class TWaveformView : public QWidget {
    Q_OBJECT
public:
    explicit TWaveformView(QWidget* parent = nullptr);

    void SetSound(const TPreviewSound* sound);
    void SetCursor(std::optional<std::size_t> sample);
    const TWaveformPainter& Painter() const { return FPainter; }

signals:
    void Clicked(std::size_t sample);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    TWaveformPainter FPainter;
    std::optional<std::size_t> FCursor;
};
