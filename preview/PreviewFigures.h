#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

class TPreviewSound;

// How close the device's sound comes to its source, and what the cap cuts.
struct TPreviewFigures {
    // 10 log10 of the source's energy over the error's, over the samples the device plays of
    // the source. Empty for a silent source; infinite when the sound is exact.
    std::optional<double> Snr;
    // The mean of the 20 ms segments' SNRs, each clamped to -10..60 dB. Silent segments (source
    // below -60 dBFS RMS) are left out: they carry no speech, and any error in them would clamp
    // to -10 dB and drown the rest. Empty when every segment is silent.
    std::optional<double> SegmentalSnr;
    std::size_t Segments = 0; // those that counted
    double SourceSeconds = 0;
    double DeviceSeconds = 0;
    // Of the whole source; minus infinity for an all-zero one.
    double PeakDbfs = 0;
    double CutSeconds = 0;
    std::size_t CutSamples = 0;
};

inline constexpr std::size_t SegmentSamples = 160; // 20 ms at 8000 Hz
inline constexpr double SegmentSnrFloor = -10.0;
inline constexpr double SegmentSnrCeiling = 60.0;
// A segment whose source RMS is below this is silent: -60 dBFS.
inline constexpr double SilenceMeanSquare = 32768.0 * 32768.0 * 1e-6;

// Compares the first min(source, device) samples, the stretch the device plays of the source;
// the source's rest is what the cap cuts. The last segment may be shorter than 20 ms.
TPreviewFigures MeasurePreview(std::span<const int16_t> source, std::span<const int16_t> device);
TPreviewFigures MeasurePreview(const TPreviewSound& sound);

// "2.50 s, peak -1.2 dBFS, SNR 18.3 dB, segmental SNR 14.0 dB, cap cuts nothing"
std::string QualityLine(const TPreviewFigures& figures);
