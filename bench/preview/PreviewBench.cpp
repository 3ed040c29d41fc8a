// The preview made ready to draw for the largest clip: the device's sound encoded and decoded,
// the peaks of both signals at 1200 columns, and the quality figures. Target under 60 ms.

#include "preview/PreviewFigures.h"
#include "preview/PreviewSound.h"
#include "preview/WaveformPeaks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Speech-like: a tone of varying loudness with a little noise.
std::vector<int16_t> LargestClip() {
    std::mt19937 rng(1234);
    std::vector<int16_t> out(TPreviewSound::CapSamples);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i);
        const double v = 12000.0 * (1.0 + std::sin(t / 4000.0)) * std::sin(t * 0.07) +
                         static_cast<double>(rng() % 400) - 200.0;
        out[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
    return out;
}

void BM_PreviewReadyLargestClip(benchmark::State& state) {
    const std::vector<int16_t> clip = LargestClip();
    for (auto _ : state) {
        const TPreviewSound sound(clip);
        const std::size_t span = std::max(sound.Source().size(), sound.Device().size());
        const auto sourcePeaks = ColumnPeaks(sound.Source(), span, 1200);
        const auto devicePeaks = ColumnPeaks(sound.Device(), span, 1200);
        const TPreviewFigures figures = MeasurePreview(sound);
        benchmark::DoNotOptimize(sourcePeaks.data());
        benchmark::DoNotOptimize(devicePeaks.data());
        benchmark::DoNotOptimize(figures);
    }
}

// The parts alone, to show where the time goes.
void BM_PreviewEncodeDecode(benchmark::State& state) {
    const std::vector<int16_t> clip = LargestClip();
    for (auto _ : state) {
        const TPreviewSound sound(clip);
        benchmark::DoNotOptimize(sound.Device().data());
    }
}

void BM_PreviewPeaks(benchmark::State& state) {
    const std::vector<int16_t> clip = LargestClip();
    for (auto _ : state) {
        const auto peaks = ColumnPeaks(clip, clip.size(), 1200);
        benchmark::DoNotOptimize(peaks.data());
    }
}

void BM_PreviewFigures(benchmark::State& state) {
    const TPreviewSound sound(LargestClip());
    for (auto _ : state) {
        const TPreviewFigures figures = MeasurePreview(sound);
        benchmark::DoNotOptimize(figures);
    }
}

BENCHMARK(BM_PreviewReadyLargestClip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewEncodeDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewPeaks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewFigures)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
