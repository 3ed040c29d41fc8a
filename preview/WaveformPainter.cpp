/*
 * Draws a preview sound as two lanes and a time axis. Paint caches min/max peaks for both signals
 * at the area's width, splits the area into source lane, device lane and axis, then draws the cap
 * line and the cursor on top. Every x position goes through XOf and SampleAt over Span, so both
 * lanes and the axis share one scale. SetSound drops the cached peaks, so a new sound is measured
 * on the next Paint even at an unchanged width.
 */
#include "preview/WaveformPainter.h"

#include "preview/PreviewSound.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const QColor Background(255, 255, 255);
const QColor Wave(40, 90, 160);
const QColor FullScale(220, 0, 0);
const QColor CapLine(230, 120, 0);
const QColor Grid(215, 215, 215);
const QColor Text(60, 60, 60);
const QColor Cursor(0, 150, 60);
constexpr int ClipMark = 6; // pixels of red at a full-scale end

// The step between marked seconds that keeps labels at least `minPixels` apart.
double TickStep(double seconds, int width, int minPixels) {
    // The first step that leaves at least minPixels per step wins. Example: 10 s over 600 px with
    // 60 px needs step 1, since 600 × 1 / 10 = 60; an empty sound takes the smallest step.
    static const double steps[] = {0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60};
    for (const double step : steps) {
        if (seconds <= 0 || width * step / seconds >= minPixels) {
            return step;
        }
    }
    // No listed step spreads the labels enough, as for an hour in a narrow area.
    return 120;
}

} // namespace

void TWaveformPainter::SetSound(const TPreviewSound* sound) {
    FSound = sound;
    // -1 is never a width, so the next Paint rebuilds both peak lists.
    FPeakWidth = -1;
}

std::size_t TWaveformPainter::Span() const {
    return FSound ? std::max(FSound->Source().size(), FSound->Device().size()) : 0;
}

std::size_t TWaveformPainter::SampleAt(const QRect& area, int x) const {
    // An x left or right of the area falls on its first or last column.
    const int column = std::clamp(x - area.left(), 0, std::max(area.width() - 1, 0));
    return std::min(ColumnStart(column, Span(), area.width()), Span());
}

int TWaveformPainter::XOf(const QRect& area, std::size_t sample) const {
    return area.left() + ColumnOf(sample, Span(), area.width());
}

void TWaveformPainter::UpdatePeaks(int width) {
    if (width == FPeakWidth) {
        return;
    }
    FPeakWidth = width;
    FSourcePeaks =
        FSound ? ColumnPeaks(FSound->Source(), Span(), width) : std::vector<TColumnPeak>{};
    FDevicePeaks =
        FSound ? ColumnPeaks(FSound->Device(), Span(), width) : std::vector<TColumnPeak>{};
}

void TWaveformPainter::Paint(QPainter& painter, const QRect& area,
                             std::optional<std::size_t> cursor) {
    painter.fillRect(area, Background);
    // The lanes need at least five rows between them; otherwise only the background is drawn.
    if (area.width() <= 0 || area.height() <= AxisHeight + 4) {
        return;
    }
    UpdatePeaks(area.width());
    const int lanesHeight = area.height() - AxisHeight;
    const QRect top(area.left(), area.top(), area.width(), lanesHeight / 2);
    // The top lane takes the smaller half of an odd height, and the three rects tile the area with
    // no gap.
    const QRect bottom(area.left(), top.bottom() + 1, area.width(), lanesHeight - top.height());
    const QRect axis(area.left(), bottom.bottom() + 1, area.width(), AxisHeight);

    PaintAxis(painter, area, axis);
    PaintLane(painter, top, FSourcePeaks, QStringLiteral("Source"));
    PaintLane(painter, bottom, FDevicePeaks, QStringLiteral("Device sound"));
    painter.setPen(Grid);
    painter.drawLine(area.left(), bottom.top(), area.right(), bottom.top());

    if (FSound && FSound->Cut()) {
        const int x = XOf(area, TPreviewSound::CapSamples);
        painter.setPen(QPen(CapLine, 2, Qt::DashLine));
        painter.drawLine(x, area.top(), x, axis.top() - 1);
        // Right of the line, where the device lane is empty.
        const QString label = QStringLiteral("cap: the device stops here");
        const QFontMetrics metrics = painter.fontMetrics();
        const int width = metrics.horizontalAdvance(label);
        // The label moves left of the line when it would run past the right edge.
        const int left = x + 4 + width <= area.right() ? x + 4 : x - 4 - width;
        const QRect patch(left - 2, bottom.top() + 2, width + 4, metrics.height());
        painter.fillRect(patch, Background);
        painter.setPen(CapLine);
        painter.drawText(patch.left() + 2, patch.top() + metrics.ascent(), label);
    }
    if (cursor && Span() > 0) {
        // A cursor at or past the end is held at the last sample, inside the area.
        const int x = XOf(area, std::min(*cursor, Span() - 1));
        painter.setPen(Cursor);
        painter.drawLine(x, area.top(), x, axis.top() - 1);
    }
}

void TWaveformPainter::PaintLane(QPainter& painter, const QRect& lane,
                                 const std::vector<TColumnPeak>& peaks,
                                 const QString& title) const {
    const double middle = lane.top() + (lane.height() - 1) / 2.0;
    // The 16-bit range spans the lane height less two rows. Example: in a 100-row lane, 32767
    // lands on row 1 and -32768 on row 99, the last.
    const double scale = (lane.height() - 2) / 65536.0;
    const auto y = [&](int sample) { return int(std::lround(middle - sample * scale)); };
    painter.setPen(Grid);
    painter.drawLine(lane.left(), y(0), lane.right(), y(0));
    for (std::size_t c = 0; c < peaks.size(); ++c) {
        const TColumnPeak& p = peaks[c];
        // Columns past this signal's end stay blank, as at the shorter lane's tail.
        if (p.Empty) {
            continue;
        }
        const int x = lane.left() + int(c);
        painter.setPen(Wave);
        painter.drawLine(x, y(p.Max), x, y(p.Min));
        // A full-scale sample shows as red at the end it reached; a whole red column would bury
        // the wave in a loud recording seen from afar.
        if (p.Clipped) {
            painter.setPen(FullScale);
            // y grows downward, so this mark runs down from the top end and the next runs up from
            // the bottom end.
            if (p.Max == 32767) {
                painter.drawLine(x, y(p.Max), x, y(p.Max) + ClipMark);
            }
            if (p.Min == -32768) {
                painter.drawLine(x, y(p.Min), x, y(p.Min) - ClipMark);
            }
        }
    }
    // On a patch of its own, so that the title stays readable over a loud stretch.
    const QFontMetrics metrics = painter.fontMetrics();
    const QRect patch(lane.left() + 2, lane.top() + 1, metrics.horizontalAdvance(title) + 4,
                      metrics.height() + 1);
    painter.fillRect(patch, Background);
    painter.setPen(Text);
    painter.drawText(patch.left() + 2, patch.top() + metrics.ascent() + 1, title);
}

void TWaveformPainter::PaintAxis(QPainter& painter, const QRect& area, const QRect& axis) const {
    painter.setPen(Grid);
    painter.drawLine(axis.left(), axis.top(), axis.right(), axis.top());
    const double seconds = double(Span()) / TPreviewSound::SampleRate;
    const double step = TickStep(seconds, area.width(), 60);
    painter.setPen(Text);
    const QFontMetrics metrics = painter.fontMetrics();
    for (int i = 0;; ++i) {
        const double t = i * step;
        const auto sample = std::size_t(std::llround(t * TPreviewSound::SampleRate));
        // The tick at 0 s is drawn even for an empty sound; a tick exactly at the end is left out.
        if (sample > Span() || (i > 0 && sample == Span())) {
            break;
        }
        const int x = XOf(area, sample);
        painter.drawLine(x, axis.top(), x, axis.top() + 4);
        // Six significant digits hide binary rounding, so 3 × 0.1 prints as 0.3.
        const QString label = QString::number(t, 'g', 6) + QStringLiteral(" s");
        const int width = metrics.horizontalAdvance(label);
        // Labels stay inside the axis, so the first and last shift rather than get cut.
        const int left = std::clamp(x - width / 2, axis.left(), axis.right() - width);
        painter.drawText(left, axis.top() + 5 + metrics.ascent(), label);
    }
}
