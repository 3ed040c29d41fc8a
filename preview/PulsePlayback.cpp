#include "preview/PulsePlayback.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>

struct TPulsePlayback::TStream {
    pa_simple* Simple = nullptr;
};

namespace {

// What the device plays: 16-bit mono at 8000 samples a second.
constexpr pa_sample_spec DeviceFormat{PA_SAMPLE_S16LE, 8000, 1};
// Written a tenth of a second at a time, so that Stop is heard at once.
constexpr std::size_t ChunkSamples = 800;

pa_simple* OpenStream(std::string& reason) {
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "Orvane", PA_STREAM_PLAYBACK, nullptr, "Preview",
                                      &DeviceFormat, nullptr, nullptr, &error);
    if (!stream)
        reason = pa_strerror(error);
    return stream;
}

} // namespace

TPulsePlayback::~TPulsePlayback() {
    Stop();
    if (FThread.joinable())
        FThread.join();
    if (FStream) {
        pa_simple_free(FStream->Simple);
        delete FStream;
    }
}

bool TPulsePlayback::ServerReachable(std::string& reason) {
    pa_simple* stream = OpenStream(reason);
    if (!stream)
        return false;
    pa_simple_free(stream);
    return true;
}

bool TPulsePlayback::Start(std::vector<int16_t> samples, std::string& reason) {
    if (FStream)
        return false; // one playback a player
    pa_simple* simple = OpenStream(reason);
    if (!simple)
        return false;
    FStream = new TStream{simple};
    FSamples = std::move(samples);
    FThread = std::thread([this] { Run(); });
    return true;
}

void TPulsePlayback::Stop() {
    FStop.store(true);
}

void TPulsePlayback::Run() {
    int error = 0;
    std::size_t written = 0;
    // Written, less what the server still holds; 0 held once it holds nothing more.
    const auto held = [&]() -> std::size_t {
        const pa_usec_t latency = pa_simple_get_latency(FStream->Simple, &error);
        return latency == pa_usec_t(-1) ? 0 : std::size_t(latency * 8 / 1000);
    };
    const auto tell = [&](std::size_t holding) {
        FHeard.store(written > holding ? written - holding : 0, std::memory_order_relaxed);
    };
    while (written < FSamples.size() && !FStop.load()) {
        const std::size_t n = std::min(ChunkSamples, FSamples.size() - written);
        if (pa_simple_write(FStream->Simple, FSamples.data() + written, n * sizeof(int16_t),
                            &error) < 0) {
            FError = pa_strerror(error);
            break;
        }
        written += n;
        tell(held());
    }
    // The server's buffer plays out, the cursor following it, rather than one blocking drain.
    for (int waited = 0; FError.empty() && !FStop.load() && waited < 10000; waited += 20) {
        const std::size_t holding = held();
        tell(holding);
        if (holding == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (FStop.load())
        pa_simple_flush(FStream->Simple, &error);
    else if (FError.empty())
        FHeard.store(written, std::memory_order_relaxed);
    FEnded.store(true, std::memory_order_release);
}
