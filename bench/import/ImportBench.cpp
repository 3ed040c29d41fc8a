// The importer's speed on the job users bring most: 60 s of 44.1 kHz stereo 16-bit WAV made into
// an 8 kHz mono source, beside sox doing the same job (`sox IN -r 8000 -c 1 -b 16 OUT rate -v`)
// in the same run. Both in wall time, sox's including its start. Figures go on the issue.

#include "import/SoundImport.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// A folder with the source, made once: a speech-like mix of gliding tones, varying loudness
// and a little noise, different in the two channels.
const std::string& Folder() {
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-bench-XXXXXX");
        if (!mkdtemp(pattern.data()))
            return std::string();
        SF_INFO info = {};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        const std::string path = pattern + "/in.wav";
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        if (!file)
            return std::string();
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
        std::vector<float> frames(2 * 44100);
        for (int second = 0; second < 60; ++second) {
            for (int i = 0; i < 44100; ++i) {
                const double t = second + i / 44100.0;
                const double envelope = 0.5 * (1.0 + std::sin(2.0 * M_PI * 3.0 * t));
                const double voice = std::sin(2.0 * M_PI * (150.0 + 50.0 * std::sin(t)) * t) +
                                     0.3 * std::sin(2.0 * M_PI * 2500.0 * t);
                frames[2 * i] = float(0.5 * envelope * voice) + noise(rng);
                frames[2 * i + 1] = float(0.4 * envelope * voice) + noise(rng);
            }
            sf_writef_float(file, frames.data(), 44100);
        }
        sf_close(file);
        return pattern;
    }();
    return folder;
}

void BM_Importer(benchmark::State& state) {
    if (Folder().empty()) {
        state.SkipWithError("cannot write the source");
        return;
    }
    TImportOptions options;
    options.Level = state.range(0) == 0 ? TLevelMode::Peak : TLevelMode::Loudness;
    for (auto _ : state) {
        const TImportReport report =
            ImportSound(Folder() + "/in.wav", Folder() + "/out.wav", options);
        if (!report.Ok) {
            state.SkipWithError(report.Error.c_str());
            return;
        }
    }
    state.SetLabel(state.range(0) == 0 ? "level peak" : "level loudness");
}
BENCHMARK(BM_Importer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sox(benchmark::State& state) {
    if (Folder().empty()) {
        state.SkipWithError("cannot write the source");
        return;
    }
    const std::string command =
        "sox '" + Folder() + "/in.wav' -r 8000 -c 1 -b 16 '" + Folder() + "/sox.wav' rate -v";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("sox failed or is not installed (scripts/setup installs it)");
            return;
        }
    }
}
BENCHMARK(BM_Sox)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
