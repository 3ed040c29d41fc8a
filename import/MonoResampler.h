#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct soxr;
struct TSoxrLibrary;

// Mono float samples at any rate in, 8000 a second out, through libsoxr at its very-high-quality
// setting. Fed in blocks; each block of output goes to the sink as soon as it is made, so that
// nothing here grows with the source's length.
class TMonoResampler {
public:
    static constexpr double OutputRate = 8000.0;
    // Takes a block of output (and may change it in place); false stops the resampler.
    using TSink = std::function<bool(float* samples, std::size_t count)>;

    TMonoResampler(double inputRate, TSink sink);
    ~TMonoResampler();
    TMonoResampler(const TMonoResampler&) = delete;
    TMonoResampler& operator=(const TMonoResampler&) = delete;

    // False after libsoxr or the sink failed; Error() says why when it was libsoxr.
    bool Feed(const float* samples, std::size_t count);
    // Flushes what the filter still holds; the output is then complete.
    bool Finish();

    // The samples handed to the sink so far.
    int64_t Made() const { return FMade; }
    const std::string& Error() const { return FError; }

private:
    bool Process(const float* samples, std::size_t count);

    const TSoxrLibrary* FLibrary = nullptr;
    soxr* FSoxr = nullptr;
    TSink FSink;
    std::vector<float> FOutput;
    int64_t FMade = 0;
    std::string FError;
};
