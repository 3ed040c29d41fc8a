// The audio core's speed: the codec in ns per sample beside the literal step-by-step baseline
// (LiteralImaCodec.h, the same arithmetic compiled in this binary), and the two conversions on
// the largest clip the device takes. Figures go on the issue; nothing here is a test.

#include "LiteralImaCodec.h"
#include "audio/AdpcmCodec.h"
#include "audio/AdpcmFiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// The largest clip: 524,284 ADPCM bytes, the device's cap, hold 1,048,568 samples.
constexpr std::size_t ClipSamples = 1048568;

// Argument 0: full-scale white noise (no branch can be predicted); 1: a tone of varying
// loudness with a little noise, closer to speech.
std::vector<int16_t> MakeSamples(int kind) {
    std::mt19937 rng(1234);
    std::vector<int16_t> out(ClipSamples);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (kind == 0) {
            out[i] = static_cast<int16_t>(rng());
        } else {
            const double t = static_cast<double>(i);
            const double v = 12000.0 * (1.0 + std::sin(t / 4000.0)) * std::sin(t * 0.07) +
                             static_cast<double>(rng() % 400) - 200.0;
            out[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
        }
    }
    return out;
}

const std::vector<int16_t>& Samples(int kind) {
    static const std::vector<int16_t> noise = MakeSamples(0);
    static const std::vector<int16_t> tone = MakeSamples(1);
    return kind == 0 ? noise : tone;
}

const std::vector<uint8_t>& Codes(int kind) {
    static const auto make = [](int k) {
        LiteralImaCodec codec;
        std::vector<uint8_t> codes;
        for (int16_t x : Samples(k))
            codes.push_back(codec.Encode(x));
        return codes;
    };
    static const std::vector<uint8_t> noise = make(0);
    static const std::vector<uint8_t> tone = make(1);
    return kind == 0 ? noise : tone;
}

void PerSample(benchmark::State& state, std::size_t count) {
    state.SetLabel(state.range(0) == 0 ? "noise" : "tone");
    state.counters["per_sample"] = benchmark::Counter(
        static_cast<double>(count),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Each loop folds its results into a sum instead of storing them. Both codec objects live in
// memory (the handler is built out of line; the literal one is handed to DoNotOptimize), so the
// two forms pay alike for keeping their state.
template <typename Encoder> void EncodeAll(benchmark::State& state, Encoder encode) {
    const std::vector<int16_t>& x = Samples(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        uint32_t sum = 0;
        for (int16_t sample : x)
            sum += encode(sample);
        benchmark::DoNotOptimize(sum);
    }
    PerSample(state, x.size());
}

template <typename Decoder> void DecodeAll(benchmark::State& state, Decoder decode) {
    const std::vector<uint8_t>& codes = Codes(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        int32_t sum = 0;
        for (uint8_t code : codes)
            sum += decode(code);
        benchmark::DoNotOptimize(sum);
    }
    PerSample(state, codes.size());
}

// The encoders and decoders start from their reset state once per run: the throughput is the
// same wherever the state stands.
void BM_EncodeLiteral(benchmark::State& state) {
    LiteralImaCodec codec;
    benchmark::DoNotOptimize(&codec);
    EncodeAll(state, [&codec](int16_t x) { return codec.Encode(x); });
}

void BM_EncodeFast(benchmark::State& state) {
    TAdpcmCodec codec;
    EncodeAll(state, [&codec](int16_t x) { return codec.Encode(x); });
}

void BM_DecodeLiteral(benchmark::State& state) {
    LiteralImaCodec codec;
    benchmark::DoNotOptimize(&codec);
    DecodeAll(state, [&codec](uint8_t c) { return codec.Decode(c); });
}

void BM_DecodeFast(benchmark::State& state) {
    TAdpcmCodec codec;
    DecodeAll(state, [&codec](uint8_t c) { return codec.Decode(c); });
}

BENCHMARK(BM_EncodeLiteral)->Arg(0)->Arg(1);
BENCHMARK(BM_EncodeFast)->Arg(0)->Arg(1);
BENCHMARK(BM_DecodeLiteral)->Arg(0)->Arg(1);
BENCHMARK(BM_DecodeFast)->Arg(0)->Arg(1);

// The clip as files in a folder of its own, removed at exit: the source WAV (the tone), and the
// ADPCM file that the reference encoder makes of it.
struct ClipFiles {
    std::string Dir;
    std::string Wav, Adpcm, Decoded;

    ClipFiles() {
        std::string pattern = std::filesystem::temp_directory_path() / "orvane-bench-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        Dir = pattern;
        Wav = Dir + "/clip.wav";
        Adpcm = Dir + "/clip.adpcm";
        Decoded = Dir + "/clip_recovered.wav";
        const std::vector<int16_t>& samples = Samples(1);
        const uint32_t dataLength = static_cast<uint32_t>(2 * samples.size());
        std::vector<uint8_t> bytes;
        auto put = [&bytes](uint32_t value, int width) {
            for (int i = 0; i < width; ++i)
                bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        };
        auto tag = [&bytes](const char* t) { bytes.insert(bytes.end(), t, t + 4); };
        tag("RIFF");
        put(dataLength + 36, 4);
        tag("WAVE");
        tag("fmt ");
        put(16, 4);    // fmt length
        put(1, 2);     // PCM
        put(1, 2);     // mono
        put(8000, 4);  // samples per second
        put(16000, 4); // bytes per second
        put(2, 2);     // block align
        put(16, 2);    // bits per sample
        tag("data");
        put(dataLength, 4);
        for (int16_t s : samples)
            put(static_cast<uint16_t>(s), 2);
        std::FILE* f = std::fopen(Wav.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
            std::fclose(f) != 0)
            std::abort();
        if (!EncodeWavFile(Wav, Adpcm, TEncoderChoice::Reference) ||
            std::filesystem::file_size(Adpcm) != 524284)
            std::abort();
    }
    ~ClipFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(Dir, ignored);
    }
};

const ClipFiles& Clip() {
    static const ClipFiles files;
    return files;
}

void BM_Wav2AdpcmLargestClip(benchmark::State& state) {
    const ClipFiles& clip = Clip();
    for (auto _ : state)
        if (!EncodeWavFile(clip.Wav, clip.Adpcm, TEncoderChoice::Reference))
            state.SkipWithError("encoding failed");
}

void BM_Adpcm2WavLargestClip(benchmark::State& state) {
    const ClipFiles& clip = Clip();
    for (auto _ : state)
        if (!DecodeAdpcmFile(clip.Adpcm, clip.Decoded))
            state.SkipWithError("decoding failed");
}

// What a download with "Create decoded wav file" costs in conversions: target under 30 ms.
void BM_ConvertAndDecodeLargestClip(benchmark::State& state) {
    const ClipFiles& clip = Clip();
    for (auto _ : state)
        if (!EncodeWavFile(clip.Wav, clip.Adpcm, TEncoderChoice::Reference) ||
            !DecodeAdpcmFile(clip.Adpcm, clip.Decoded))
            state.SkipWithError("conversion failed");
}

BENCHMARK(BM_Wav2AdpcmLargestClip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Adpcm2WavLargestClip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertAndDecodeLargestClip)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
