#pragma once

#include "preview/WaveformPeaks.h"

#include <QRect>

#include <cstddef>
#include <optional>
#include <vector>

class QPainter;
class TPreviewSound;

// Draws a source and the device's sound on one time axis: source above, device below, min/max
// per pixel column, full-scale columns in red, the cap as a marked line, seconds along the
// bottom. Shared by the preview window and the command line's PNG.
class TWaveformPainter {
public:
    static constexpr int AxisHeight = 18;

    // The sound must outlive the painter or the next SetSound.
    void SetSound(const TPreviewSound* sound);
    // Draws into `area`; the peaks are worked out again only when its width changes.
    void Paint(QPainter& painter, const QRect& area, std::optional<std::size_t> cursor = {});

    // The samples the time axis spans: the longer of the two signals.
    std::size_t Span() const;
    // The sample under pixel column x of `area`, and the column of a sample.
    std::size_t SampleAt(const QRect& area, int x) const;
    int XOf(const QRect& area, std::size_t sample) const;

private:
    void UpdatePeaks(int width);
    void PaintLane(QPainter& painter, const QRect& lane, const std::vector<TColumnPeak>& peaks,
                   const QString& title) const;
    void PaintAxis(QPainter& painter, const QRect& area, const QRect& axis) const;

    const TPreviewSound* FSound = nullptr;
    int FPeakWidth = -1;
    std::vector<TColumnPeak> FSourcePeaks;
    std::vector<TColumnPeak> FDevicePeaks;
};
