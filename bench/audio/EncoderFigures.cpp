// The search encoder's figures on a speech set: for each beam width, the mean SNR gain over the
// reference encoder across the files and the processor time per sample (which other work on the
// machine disturbs less than the time on the clock).
// The kernel can be chosen: "portable", or one of Highway's targets this machine runs ("AVX2",
// "SSE4", "SSSE3", ...), to set the web build's four-lane SIMD beside the native four-lane forms.
// Usage: orvane_encoder_figures [-k K,K,...] [--kernel NAME] FILE.wav...

#include "WavSamples.h"
#include "audio/AdpcmEncoding.h"
#include "audio/SearchEncoder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<int> widths{4, 8, 16, 32};
    TSearchKernel kernel = TSearchKernel::Best;
    int first = 1;
    for (; first + 1 < argc; first += 2) {
        if (std::strcmp(argv[first], "-k") == 0) {
            widths.clear();
            std::stringstream list(argv[first + 1]);
            for (std::string item; std::getline(list, item, ',');)
                widths.push_back(std::atoi(item.c_str()));
        } else if (std::strcmp(argv[first], "--kernel") == 0) {
            const std::string name = argv[first + 1];
            const std::vector<int64_t> targets = SimdSearchTargets();
            const auto found = std::find_if(targets.begin(), targets.end(), [&](int64_t target) {
                ForceSimdSearchTarget(target);
                return name == SearchKernelName(*SimdSearchKernels());
            });
            ForceSimdSearchTarget(found == targets.end() ? 0 : *found);
            if (name == "portable") {
                kernel = TSearchKernel::Portable;
            } else if (found != targets.end()) {
                kernel = TSearchKernel::Simd;
            } else if (name != "best") {
                std::fprintf(stderr, "no kernel '%s' on this machine\n", name.c_str());
                return 2;
            }
        } else {
            break;
        }
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: %s [-k K,K,...] [--kernel NAME] FILE.wav...\n", argv[0]);
        return 2;
    }
    std::vector<std::vector<int16_t>> files;
    for (int i = first; i < argc; ++i)
        files.push_back(ReadWavSamples(argv[i]));

    std::printf("kernel: %s\n",
                SearchKernelName(*FindSearchKernels(TSearchEncoder(1, kernel).Kernel())));
    std::printf("%-6s %-12s %-12s %s\n", "K", "gain dB", "min gain dB", "ns/sample");
    for (int width : widths) {
        double gainSum = 0;
        double minGain = 1e9;
        double seconds = 0;
        std::size_t samples = 0;
        for (std::size_t f = 0; f < files.size(); ++f) {
            const std::vector<int16_t>& x = files[f];
            TSearchEncoder encoder(width, kernel);
            std::vector<uint8_t> codes;
            codes.reserve(x.size());
            const std::clock_t start = std::clock();
            encoder.Encode(x.data(), x.size(), codes);
            encoder.Finish(codes);
            seconds += double(std::clock() - start) / CLOCKS_PER_SEC;
            samples += x.size();
            const TEncodingFigures figures = MeasureEncoding(x.data(), x.size(), PackCodes(codes));
            gainSum += figures.GainDb();
            minGain = std::min(minGain, figures.GainDb());
            if (widths.size() == 1)
                std::printf("  %-40s ref %6.2f dB  search %6.2f dB  gain %+5.2f dB\n",
                            argv[first + int(f)], figures.ReferenceSnrDb(), figures.SnrDb(),
                            figures.GainDb());
        }
        std::printf("%-6d %+-12.2f %+-12.2f %.0f\n", width, gainSum / double(files.size()), minGain,
                    1e9 * seconds / double(samples));
    }
    return 0;
}
