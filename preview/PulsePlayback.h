#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// Plays 8000 Hz 16-bit mono samples through PulseAudio's simple API, on a thread of its own. The
// preview's player falls back to it when Qt Multimedia found no sound server: Qt looks for one
// only once, when it first starts, and never again.
class TPulsePlayback {
public:
    TPulsePlayback() = default;
    TPulsePlayback(const TPulsePlayback&) = delete;
    TPulsePlayback& operator=(const TPulsePlayback&) = delete;
    // Stops playing and waits for the thread.
    ~TPulsePlayback();

    // True when a sound server takes a playback stream now; else `reason` says why not.
    static bool ServerReachable(std::string& reason);

    // Starts playing a copy of the samples; false with `reason` set when no stream opened.
    bool Start(std::vector<int16_t> samples, std::string& reason);
    void Stop();
    // Every sample has been heard, or playing failed (Error() then says why), or Stop was called.
    bool Ended() const { return FEnded.load(std::memory_order_acquire); }
    const std::string& Error() const { return FError; } // valid once Ended()
    // Samples heard so far: written, less what the server still holds.
    std::size_t Heard() const { return FHeard.load(std::memory_order_relaxed); }

private:
    void Run();

    struct TStream;
    TStream* FStream = nullptr;
    std::vector<int16_t> FSamples;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FEnded{false};
    std::atomic<std::size_t> FHeard{0};
    std::string FError;
};
