/*
 * Benchmarks the sender window over a virtual HID backend. One benchmark times a whole capped
 * ADPCM transfer while a second device is plugged and unplugged mid-send. The other times the
 * window from construction to its first device listing. Settle runs the Qt event loop until the
 * window is exposed, and main picks the offscreen platform by default.
 */
#include "OrvaneProbe.h"

#include "hid/virtual/VirtualHidBackend.h"
#include "protocol/ReportStream.h"

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

// The report count the device must have received after a full transfer; checked once after the
// timing loop.
constexpr int CappedReports = 8192;

void Settle(const QWidget& window) {
    // Polls events in slices of at most 5 ms until the native window exists and is exposed, then
    // gives queued events five more passes.
    while (!window.windowHandle() || !window.windowHandle()->isExposed()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

// Counts paint events of the widgets it watches.
class TPaintCounter : public QObject {
public:
    int Paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        Paints += event->type() == QEvent::Paint ? 1 : 0;
        // Returning false lets every event, paints included, reach the widget as usual.
        return false;
    }
};

// The whole capped transfer, the file read once first, with the window's event handling before
// every report. Mid-transfer a second voice device arrives and leaves again every 1024 reports,
// so the counters show whether the roster keeps up while the window sends.
void BM_SendCappedStream(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("voice.adpcm");
    // Longer than one report stream carries, so the transfer hits the cap.
    QByteArray bytes(TReportStream::MaxLength + 1000, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // A filler pattern, e.g. i = 300 gives 2100 + 1 = 2101, stored as 53 in a char.
        bytes[i] = char(i * 7 + (i >> 8));
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        state.SkipWithError("cannot write the ADPCM file");
        return;
    }
    file.close();

    auto owned = std::make_unique<TVirtualHidBackend>();
    // Kept before ownership moves into the window; valid while the window owns the backend.
    TVirtualHidBackend* backend = owned.get();
    TVirtualHidDevice* device = backend->PlugVoiceDevice();
    TOrvane window(std::move(owned));
    window.show();
    Settle(window);

    TPaintCounter paints;
    window.findChild<QProgressBar*>("TransmissionProgress_Bar")->installEventFilter(&paints);
    // A list widget paints in its viewport, so the filter goes there.
    window.findChild<QListWidget*>("USBVoiceDevLB")->viewport()->installEventFilter(&paints);
    int rosterChanges = 0;
    QObject::connect(window.findChild<QListWidget*>("USBVoiceDevLB")->model(),
                     &QAbstractItemModel::rowsInserted, [&] { ++rosterChanges; });
    QObject::connect(window.findChild<QListWidget*>("USBVoiceDevLB")->model(),
                     &QAbstractItemModel::rowsRemoved, [&] { ++rosterChanges; });
    TVirtualHidDevice* visitor = nullptr;
    const auto visits = [&](size_t index) {
        // Indices 100, 1124, ... plug the visitor and 600, 1624, ... unplug it; over 8192 writes
        // from 0 that is eight of each.
        if (index % 1024 == 100) {
            visitor = backend->PlugVoiceDevice();
        } else if (index % 1024 == 600 && visitor) {
            backend->Unplug(visitor);
            visitor = nullptr;
        }
    };
    device->SetWriteEvent(visits);

    const std::string adpcmPath = QFile::encodeName(path).toStdString();
    size_t sentBefore = 0;
    bool completed = true;
    for (auto _ : state) {
        // A false return counts as a finished send; one failure keeps completed false for the
        // rest.
        completed = !TOrvaneProbe::SendAdpcmStream(window, adpcmPath) && completed;
        state.PauseTiming();
        // Keep the virtual device's record from growing across iterations.
        sentBefore = device->Reports().size();
        backend->Unplug(device);
        Settle(window);
        // The fresh device needs the write hook again; the settling lets the window handle the
        // removal and the arrival outside the timed part.
        device = backend->PlugVoiceDevice();
        device->SetWriteEvent(visits);
        Settle(window);
        state.ResumeTiming();
    }
    if (!completed || sentBefore != CappedReports) {
        state.SkipWithError("the transfer did not run to its end");
        return;
    }
    // Seconds per report, sender and virtual write together (printed as e.g. 7.1u).
    state.counters["time_per_report"] = benchmark::Counter(
        CappedReports, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // The paint and roster totals also include what happens during the paused settling, including
    // the device swaps between iterations.
    state.counters["bar_and_list_paints"] =
        benchmark::Counter(paints.Paints, benchmark::Counter::kAvgIterations);
    state.counters["roster_changes"] =
        benchmark::Counter(rosterChanges, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SendCappedStream)->Unit(benchmark::kMillisecond)->UseRealTime();

// From constructing the window to its being shown and its first device enumeration handled.
void BM_WindowShown(benchmark::State& state) {
    for (auto _ : state) {
        auto backend = std::make_unique<TVirtualHidBackend>();
        backend->PlugVoiceDevice();
        TOrvane window(std::move(backend));
        window.show();
        Settle(window);
        benchmark::DoNotOptimize(window.findChild<QListWidget*>("USBVoiceDevLB")->count());
        state.PauseTiming();
        // The window is destroyed at the end of the loop body, after timing resumes, so its
        // destruction is timed.
        window.close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WindowShown)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Set before QApplication is constructed, since the platform is chosen then; a value the
        // user set is kept.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // Runs after QApplication, which removes the arguments it recognises from argc and argv.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
