// One repaint of the preview's waveforms at 1200 pixels for the largest clip, into an image as
// the window's backing store would take it. Target under 5 ms.

#include "preview/PreviewSound.h"
#include "preview/WaveformPainter.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

const TPreviewSound& LargestClip() {
    static const TPreviewSound sound = [] {
        // Longer than one transfer, so that the cap line is drawn too.
        std::vector<int16_t> samples(TPreviewSound::CapSamples + 40000);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t(
                std::lround(30000 * std::sin(double(i) * 0.07) * std::sin(double(i) / 9000.0)));
        return TPreviewSound(std::move(samples));
    }();
    return sound;
}

// The peaks are kept from the previous repaint at this width: a repaint that scrolling, the
// cursor or an uncovered window asks for.
void BM_RepaintAt1200(benchmark::State& state) {
    QImage image(1200, 400, QImage::Format_RGB32);
    TWaveformPainter painter;
    painter.SetSound(&LargestClip());
    {
        QPainter p(&image);
        painter.Paint(p, image.rect());
    }
    std::size_t cursor = 0;
    for (auto _ : state) {
        QPainter p(&image);
        painter.Paint(p, image.rect(), cursor);
        cursor = (cursor + 4000) % LargestClip().Source().size();
    }
}

// A repaint after a resize: the peaks of both signals are worked out again.
void BM_RepaintAfterResize(benchmark::State& state) {
    QImage image(1201, 400, QImage::Format_RGB32);
    TWaveformPainter painter;
    painter.SetSound(&LargestClip());
    int width = 1200;
    for (auto _ : state) {
        width = width == 1200 ? 1201 : 1200;
        QPainter p(&image);
        painter.Paint(p, QRect(0, 0, width, 400));
    }
}

BENCHMARK(BM_RepaintAt1200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RepaintAfterResize)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
