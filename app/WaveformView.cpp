/*
 * Shows the preview sound through a TWaveformPainter, repaints when the sound or the playback
 * cursor changes, and turns a left click into the sample under it.
 */
#include "app/WaveformView.h"

#include <QMouseEvent>
#include <QPainter>

TWaveformView::TWaveformView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(200, 120);
    // Opaque, so the painter must fill the whole rect itself: Qt does not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
}

void TWaveformView::SetSound(const TPreviewSound* sound) {
    FPainter.SetSound(sound);
    FCursor.reset();
    update();
}

void TWaveformView::SetCursor(std::optional<std::size_t> sample) {
    if (sample != FCursor) {
        FCursor = sample;
        update();
    }
}

void TWaveformView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    FPainter.Paint(painter, rect(), FCursor);
}

void TWaveformView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && FPainter.Span() > 0) {
        emit Clicked(FPainter.SampleAt(rect(), event->position().toPoint().x()));
    }
}
