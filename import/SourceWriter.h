#pragma once

#include "import/ImportReport.h"

#include <string>
#include <vector>

// The importer's last steps on the 8000 Hz mono samples (full scale +-1): optional trim, the
// level rule, 16-bit samples (dithered on request) and the canonical WAV file, written whole or
// not at all.
class TSourceWriter {
public:
    // Fills report.Samples, Level, Dithered and Notes; on failure report.Error names the reason.
    static bool Write(std::vector<float>& samples, bool dither, const TImportOptions& options,
                      const std::string& target, TImportReport& report);

private:
    static bool Trim(std::vector<float>& samples, TImportReport& report);
    static double Gain(const std::vector<float>& samples, double peakLimit,
                       const TImportOptions& options, TImportReport& report);
    static std::vector<int16_t> Quantize(const std::vector<float>& samples, double gain,
                                         bool dither, int clampTo, TImportReport& report);
    static bool Save(const std::vector<int16_t>& samples, const std::string& target,
                     TImportReport& report);
};
