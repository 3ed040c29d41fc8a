// The search encoder on speech: time for the largest clip the device takes (1,048,568 samples)
// and the mean SNR gain over the reference encoder, for the old default width 8, the default and
// the widest, with sox resampling the same clip as a yardstick. The speech set is made by
// scripts/speech-set (espeak-ng voices and alsa-utils' recorded announcements), or read from
// ORVANE_SPEECH_DIR. These are measurements; nothing here is a test.

#include "WavSamples.h"
#include "audio/AdpcmEncoding.h"
#include "audio/SearchEncoder.h"
#include "audio/WavHeader.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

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
        sum += MeasureEncoding(file.data(), file.size(), PackCodes(codes)).GainDb();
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
// The old default width, the default and the widest.
BENCHMARK(BM_SearchEncodeLargestClip)
    ->Arg(8)
    ->Arg(TSearchEncoder::DefaultBeamWidth)
    ->Arg(TSearchEncoder::MaxBeamWidth)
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

// A yardstick on this machine: sox resampling the same clip to 96 kHz at its best quality, in
// processor time of the sox process.
void BM_SoxResampleLargestClip(benchmark::State& state) {
    const std::vector<int16_t>& clip = SpeechClip();
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string in = (dir / "orvane-search-bench-clip.wav").string();
    const std::string out = (dir / "orvane-search-bench-96k.wav").string();
    {
        std::ofstream file(in, std::ios::binary);
        unsigned char header[WavHeaderSize];
        MakeCanonicalWavHeader(header, uint32_t(clip.size() * 2));
        file.write(reinterpret_cast<const char*>(header), sizeof header);
        for (int16_t sample : clip) {
            const char bytes[2] = {char(uint16_t(sample) & 0xFF), char(uint16_t(sample) >> 8)};
            file.write(bytes, 2);
        }
    }
    const std::string command = "sox '" + in + "' -r 96000 '" + out + "' rate -v";
    for (auto _ : state) {
        rusage before{};
        getrusage(RUSAGE_CHILDREN, &before);
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("sox failed");
            break;
        }
        rusage after{};
        getrusage(RUSAGE_CHILDREN, &after);
        const auto seconds = [](const rusage& r) {
            return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
                   1e-6 * double(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
        };
        state.SetIterationTime(seconds(after) - seconds(before));
    }
    std::filesystem::remove(in);
    std::filesystem::remove(out);
}
BENCHMARK(BM_SoxResampleLargestClip)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
