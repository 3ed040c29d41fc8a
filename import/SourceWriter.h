#pragma once

#include "import/ImportReport.h"
#include "import/SampleSpill.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The importer's last steps on the 8000 Hz mono samples (full scale +-1): optional trim, the
// level rule, 16-bit samples (dithered on request) and the canonical WAV file, written whole or
// not at all. Two passes keep memory the same whatever the length: Take measures what trim and
// the level need while the samples are kept aside (TSampleSpill), Finish reads them back to
// level, dither and write them.
class TSourceWriter {
public:
    TSourceWriter(const TImportOptions& options, const std::string& target)
        : FOptions(options), FTarget(target), FSpill(target, options.SpillFolder) {}

    // The next samples; a sample that is no number becomes 0 in place. False when they cannot
    // be kept; Failure() says why.
    bool Take(float* samples, std::size_t count);
    // Fills report.Samples, Level, Dithered and Notes and writes the target; on failure
    // report.Error names the reason.
    bool Finish(bool dither, TImportReport& report);

    const TResult& Failure() const { return FFailure; }

private:
    bool Trim(int64_t& begin, int64_t& end, TImportReport& report) const;
    double Gain(int64_t begin, int64_t end, double peakLimit, TImportReport& report);
    double Loudness(int64_t begin, int64_t end);
    bool Save(int64_t begin, int64_t end, double gain, bool dither, int clampTo,
              TImportReport& report);

    TImportOptions FOptions;
    std::string FTarget;
    TSampleSpill FSpill;
    TResult FFailure;
    std::string FLoudnessProblem; // why loudness could not be measured at all
    float FPeak = 0.0f;
    int64_t FFirstLoud = -1; // the first and last samples at or above the silence threshold
    int64_t FLastLoud = -1;
};
