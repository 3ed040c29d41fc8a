#pragma once

// Sound files for the importer's tests, written by libsndfile from generated signals, and the
// measurements the tests make on the importer's output.

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace audiotest {

// The value of channel `c` at frame `i`, full scale +-1.
using Signal = std::function<float(int64_t i, int c)>;

inline Signal Tone(double hz, double rate, double amplitude) {
    return [=](int64_t i, int) {
        return float(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / rate));
    };
}

// False when libsndfile cannot write the format (then `error` says why).
inline bool WriteSound(const std::string& path, int format, int rate, int channels, int64_t frames,
                       const Signal& signal, std::string& error) {
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        error = sf_strerror(nullptr);
        return false;
    }
    std::vector<float> block;
    for (int64_t start = 0; start < frames; start += 4096) {
        const int64_t count = std::min<int64_t>(4096, frames - start);
        block.resize(std::size_t(count * channels));
        for (int64_t i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c)
                block[std::size_t(i * channels + c)] = signal(start + i, c);
        if (sf_writef_float(file, block.data(), count) != count) {
            error = sf_strerror(file);
            sf_close(file);
            return false;
        }
    }
    sf_close(file);
    return true;
}

// The frames libsndfile reads back from a file: what the importer sees of it.
inline int64_t FramesIn(const std::string& path) {
    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return -1;
    std::vector<float> block(std::size_t(4096 * info.channels));
    int64_t frames = 0;
    for (sf_count_t n; (n = sf_readf_float(file, block.data(), 4096)) > 0;)
        frames += n;
    sf_close(file);
    return frames;
}

// The 16-bit samples after a 44-byte header.
inline std::vector<int16_t> SamplesOf(const std::vector<uint8_t>& wav) {
    std::vector<int16_t> samples;
    for (std::size_t i = 44; i + 1 < wav.size(); i += 2)
        samples.push_back(static_cast<int16_t>(wav[i] | (wav[i + 1] << 8)));
    return samples;
}

inline int PeakOf(const std::vector<int16_t>& samples) {
    int peak = 0;
    for (int16_t s : samples)
        peak = std::max(peak, std::abs(int(s)));
    return peak;
}

inline double RmsOf(const std::vector<int16_t>& samples, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(to - from)) / 32768.0;
}

// The frequency of a tone from its rising zero crossings between two samples, at 8000 Hz.
inline double FrequencyOf(const std::vector<int16_t>& samples, std::size_t from, std::size_t to) {
    std::size_t firstRise = 0;
    std::size_t lastRise = 0;
    int rises = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (rises == 0)
                firstRise = i;
            lastRise = i;
            ++rises;
        }
    }
    return rises < 2 ? 0.0 : (rises - 1) * 8000.0 / double(lastRise - firstRise);
}

} // namespace audiotest
