// The search encoder on speech: time for the largest clip the device takes (1,048,568 samples)
// and the mean SNR gain over the reference encoder, for several beam widths. The speech set is
// made by scripts/speech-set (espeak-ng voices and alsa-utils' recorded announcements), or read
// from ORVANE_SPEECH_DIR. Figures go on the issue; nothing here is a test.

#include "WavSamples.h"
#include "audio/AdpcmEncoding.h"
#include "audio/SearchEncoder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::size_t ClipSamples = 1048568;

// The speech set's files, made once per run unless ORVANE_SPEECH_DIR names a folder.
const std::vector<std::vector<int16_t>>& SpeechSet() {
    static const std::vector<std::vector<int16_t>> set = [] {
        std::filesystem::path dir;
        if (const char* given = std::getenv("ORVANE_SPEECH_DIR")) {
            dir = given;
        } else {
            dir = std::filesystem::temp_directory_path() / "orvane-speech-set";
            const std::string command =
                std::string(ORVANE_SOURCE_DIR) + "/scripts/speech-set '" + dir.string() + "'";
            if (std::system(command.c_str()) != 0)
                return std::vector<std::vector<int16_t>>{};
        }
        std::vector<std::filesystem::path> paths;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.path().extension() == ".wav")
                paths.push_back(entry.path());
        std::sort(paths.begin(), paths.end());
        std::vector<std::vector<int16_t>> files;
        for (const auto& path : paths)
            files.push_back(ReadWavSamples(path.string()));
        return files;
    }();
    return set;
}

// The speech set joined and repeated to the largest clip.
const std::vector<int16_t>& SpeechClip() {
    static const std::vector<int16_t> clip = [] {
        std::vector<int16_t> out;
        while (!SpeechSet().empty() && out.size() < ClipSamples)
            for (const auto& file : SpeechSet())
                out.insert(out.end(), file.begin(), file.end());
        out.resize(std::min(out.size(), ClipSamples));
        return out;
    }();
    return clip;
}

// Mean over the files of the SNR gain, each file encoded on its own.
double MeanGainDb(int width) {
    double sum = 0;
    for (const auto& file : SpeechSet()) {
        TSearchEncoder encoder(width);
        std::vector<uint8_t> codes;
        encoder.Encode(file.data(), file.size(), codes);
        encoder.Finish(codes);
        std::vector<uint8_t> stream((codes.size() + 1) / 2);
        for (std::size_t i = 0; i < codes.size(); ++i)
            stream[i / 2] |= static_cast<uint8_t>(codes[i] << (i % 2 ? 4 : 0));
        sum += MeasureEncoding(file.data(), file.size(), stream).GainDb();
    }
    return sum / double(SpeechSet().size());
}

void BM_SearchEncodeLargestClip(benchmark::State& state) {
    const std::vector<int16_t>& clip = SpeechClip();
    if (clip.empty()) {
        state.SkipWithError("no speech set: scripts/speech-set needs espeak-ng and sox");
        return;
    }
    const int width = static_cast<int>(state.range(0));
    std::vector<uint8_t> codes;
    codes.reserve(clip.size());
    for (auto _ : state) {
        codes.clear();
        TSearchEncoder encoder(width);
        encoder.Encode(clip.data(), clip.size(), codes);
        encoder.Finish(codes);
        benchmark::DoNotOptimize(codes.data());
    }
    state.counters["gain_dB"] = MeanGainDb(width);
    state.counters["files"] = double(SpeechSet().size());
    state.counters["per_sample"] =
        benchmark::Counter(double(clip.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}
BENCHMARK(BM_SearchEncodeLargestClip)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ReferenceEncodeLargestClip(benchmark::State& state) {
    const std::vector<int16_t>& clip = SpeechClip();
    for (auto _ : state) {
        const std::vector<uint8_t> stream =
            EncodeSamples(clip.data(), clip.size(), TEncoderChoice::Reference);
        benchmark::DoNotOptimize(stream.data());
    }
    state.counters["per_sample"] =
        benchmark::Counter(double(clip.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReferenceEncodeLargestClip)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
