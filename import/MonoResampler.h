#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct soxr;

// Mono float samples at any rate in, 8000 a second out, through libsoxr at its very-high-quality
// setting. Fed in blocks, so that a long source never has to be held whole.
class TMonoResampler {
public:
    static constexpr double OutputRate = 8000.0;

    explicit TMonoResampler(double inputRate);
    ~TMonoResampler();
    TMonoResampler(const TMonoResampler&) = delete;
    TMonoResampler& operator=(const TMonoResampler&) = delete;

    // False after libsoxr failed; Error() says why.
    bool Feed(const float* samples, std::size_t count);
    // Flushes what the filter still holds; the output is then complete.
    bool Finish();

    std::vector<float>& Output() { return FOutput; }
    const std::string& Error() const { return FError; }

private:
    bool Process(const float* samples, std::size_t count);

    soxr* FSoxr = nullptr;
    double FRatio = 1.0;
    std::vector<float> FOutput;
    std::string FError;
};
