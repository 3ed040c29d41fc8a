/*
 * Compares a source sound with its device version sample by sample, over the length both share,
 * and reports the overall SNR, a segmental SNR, the source's peak, both durations and how much of
 * the source falls past the device's end. QualityLine turns those figures into a single text line.
 */
#include "preview/PreviewFigures.h"

#include "preview/PreviewSound.h"

#include "audio/Snr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// An empty value prints "n/a". Positive infinity prints "exact", as a lossless copy would give.
// Negative infinity prints "-inf" with the unit, as the peak of an all-zero source does.
std::string Decibels(const std::optional<double>& value, const char* unit) {
    if (!value) {
        return std::string("n/a");
    }
    if (std::isinf(*value)) {
        return *value > 0 ? std::string("exact") : std::string("-inf ") + unit;
    }
    // One decimal, and never "-0.0".
    const double rounded = std::round(*value * 10.0) / 10.0;
    return Format("%.1f ", rounded == 0 ? 0.0 : rounded) + unit;
}

} // namespace

TPreviewFigures MeasurePreview(std::span<const int16_t> source, std::span<const int16_t> device) {
    TPreviewFigures figures;
    const std::size_t compared = std::min(source.size(), device.size());
    double signalEnergy = 0;
    double noiseEnergy = 0;
    double segmentSum = 0;
    // The last segment may be shorter than SegmentSamples when the shared length is not a multiple
    // of it.
    for (std::size_t begin = 0; begin < compared; begin += SegmentSamples) {
        const std::size_t end = std::min(begin + SegmentSamples, compared);
        // Integer sums are exact: 160 squares of 16-bit values fit in 64 bits many times over.
        int64_t signal = 0;
        int64_t noise = 0;
        for (std::size_t i = begin; i < end; ++i) {
            const int64_t s = source[i];
            const int64_t e = s - device[i];
            signal += s * s;
            noise += e * e;
        }
        signalEnergy += double(signal);
        noiseEnergy += double(noise);
        // Quiet segments still add to the overall energies, but they are left out of the segmental
        // mean.
        if (double(signal) / double(end - begin) < SilenceMeanSquare) {
            continue;
        }
        // The clamp keeps one near-exact or hopeless segment from dominating the mean.
        segmentSum +=
            std::clamp(SnrDb(double(signal), double(noise)), SegmentSnrFloor, SegmentSnrCeiling);
        ++figures.Segments;
    }
    // When the shared part of the source is all zero, Snr stays unset and prints as "n/a".
    if (signalEnergy > 0) {
        figures.Snr = SnrDb(signalEnergy, noiseEnergy);
    }
    if (figures.Segments > 0) {
        figures.SegmentalSnr = segmentSum / double(figures.Segments);
    }

    int peak = 0;
    // The peak is taken over the whole source, not just the shared part.
    for (const int16_t s : source) {
        peak = std::max(peak, std::abs(int(s)));
    }
    figures.PeakDbfs = 20.0 * std::log10(double(peak) / 32768.0);
    figures.SourceSeconds = double(source.size()) / TPreviewSound::SampleRate;
    figures.DeviceSeconds = double(device.size()) / TPreviewSound::SampleRate;
    // When the device is as long as the source or longer, compared equals source.size() and
    // nothing counts as cut.
    figures.CutSamples = source.size() - compared;
    figures.CutSeconds = double(figures.CutSamples) / TPreviewSound::SampleRate;
    return figures;
}

TPreviewFigures MeasurePreview(const TPreviewSound& sound) {
    return MeasurePreview(sound.Source(), sound.Device());
}

std::string QualityLine(const TPreviewFigures& figures) {
    std::string line = Format("%.2f s", figures.SourceSeconds);
    line += ", peak " + Decibels(figures.PeakDbfs, "dBFS");
    line += ", SNR " + Decibels(figures.Snr, "dB");
    line += ", segmental SNR " + Decibels(figures.SegmentalSnr, "dB");
    if (figures.CutSamples > 0) {
        line += Format(", cap cuts the last %.2f s", figures.CutSeconds);
    } else {
        line += ", cap cuts nothing";
    }
    return line;
}
