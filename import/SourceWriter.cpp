#include "import/SourceWriter.h"

#include "audio/AtomicOutput.h"
#include "audio/LittleEndian.h"
#include "audio/WavHeader.h"
#include "import/SampleLoops.h"

#include "import/Ebur128Library.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <vector>

namespace {

constexpr double FullScale = 32768.0;
// -1 dBFS as a whole sample value: 32768 * 10^(-1/20) = 29204.6.
constexpr int PeakLimit = 29204;
constexpr double SilenceBelow = 0.0031622776601683794; // -50 dBFS
constexpr int64_t TrimKeep = 400;                      // 50 ms at 8000 Hz
constexpr std::size_t ReadBlock = 16384;               // samples read back at once
// libebur128's exact measurement keeps every 100 ms block's energy, about 1 MB an hour. Longer
// results (which the importer once refused) are measured from its histogram instead: a fixed
// 8 kB, and hundredths of a LU from the exact value.
constexpr int64_t ExactLoudnessSamples = int64_t(3600) * 8000;

std::string Decibels(double gain) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f dB", 20.0 * std::log10(gain));
    return text;
}

// A small fast generator for the dither; its quality does not matter beyond being flat.
class TDitherNoise {
public:
    // Triangular between -1 and +1 LSB: the sum of two flat values. The first drawn is the one
    // subtracted from, as g++ and clang have always done; written out, as C++ leaves that order
    // to the compiler.
    double Next() {
        const double first = Flat();
        return first - Flat();
    }

private:
    double Flat() {
        FState ^= FState << 13;
        FState ^= FState >> 17;
        FState ^= FState << 5;
        return FState * (1.0 / 4294967296.0);
    }
    uint32_t FState = 0x9E3779B9u;
};

} // namespace

bool TSourceWriter::Take(float* samples, std::size_t count) {
    const int64_t n = int64_t(count);
    // The resampler never makes these from finite input of sane size; nothing past here could
    // turn one into a sample.
    if (!AllWithin(samples, n, std::numeric_limits<float>::max())) {
        for (int64_t i = 0; i < n; ++i)
            if (!std::isfinite(samples[i]))
                samples[i] = 0.0f;
    }
    const float peak = PeakOf(samples, n);
    FPeak = std::max(FPeak, peak);
    // Only a block with a sample at or above the threshold holds the first or last of them.
    if (peak >= SilenceBelow) {
        auto loud = [&](int64_t i) { return std::fabs(samples[i]) >= SilenceBelow; };
        const int64_t start = FSpill.Count();
        if (FFirstLoud < 0) {
            int64_t first = 0;
            while (!loud(first))
                ++first;
            FFirstLoud = start + first;
        }
        int64_t last = n - 1;
        while (!loud(last))
            --last;
        FLastLoud = start + last;
    }
    FFailure = FSpill.Append(samples, count);
    return FFailure.Ok();
}

bool TSourceWriter::Finish(bool dither, TImportReport& report) {
    int64_t begin = 0;
    int64_t end = FSpill.Count();
    if (FOptions.Trim && !Trim(begin, end, report))
        return false;
    // Dither may add up to one step, so its peak aims one step lower.
    const int limit = PeakLimit - (dither ? 1 : 0);
    const double gain = Gain(begin, end, limit / FullScale, report);
    if (!FFailure) {
        report.Error = "cannot read back the resampled samples: " + FFailure.Reason;
        return false;
    }
    const bool levelled = FOptions.Level != TLevelMode::Off;
    return Save(begin, end, gain, dither, levelled ? PeakLimit : 32767, report);
}

bool TSourceWriter::Trim(int64_t& begin, int64_t& end, TImportReport& report) const {
    if (FFirstLoud < 0) {
        report.Error = "nothing louder than -50 dBFS to keep after trimming silence";
        return false;
    }
    begin = std::max<int64_t>(FFirstLoud - TrimKeep, 0);
    end = std::min(FLastLoud + 1 + TrimKeep, FSpill.Count());
    const int64_t cut = FSpill.Count() - (end - begin);
    char text[64];
    std::snprintf(text, sizeof text, "trimmed %.3f s of silence", double(cut) / 8000.0);
    report.Notes.push_back(text);
    return true;
}

// Trim keeps every sample at or above the threshold, so the peak of all the samples is the
// peak of those kept.
double TSourceWriter::Gain(int64_t begin, int64_t end, double peakLimit, TImportReport& report) {
    if (FOptions.Level == TLevelMode::Off) {
        report.Level = "level unchanged";
        return 1.0;
    }
    if (FPeak == 0.0f) {
        report.Level = "silent, level unchanged";
        return 1.0;
    }
    const double peakGain = peakLimit / FPeak;
    if (FOptions.Level == TLevelMode::Loudness) {
        const double loudness = Loudness(begin, end);
        if (!FFailure)
            return 1.0;
        if (std::isfinite(loudness)) {
            const double wanted = std::pow(10.0, (FOptions.TargetLufs - loudness) / 20.0);
            const double gain = std::min(wanted, peakGain);
            char text[128];
            if (wanted <= peakGain)
                std::snprintf(text, sizeof text, "loudness %.1f LUFS (%s)", FOptions.TargetLufs,
                              Decibels(gain).c_str());
            else
                std::snprintf(text, sizeof text,
                              "loudness %.1f LUFS, not %.1f: held at -1 dBFS peak (%s)",
                              loudness + 20.0 * std::log10(gain), FOptions.TargetLufs,
                              Decibels(gain).c_str());
            report.Level = text;
            return gain;
        }
        report.Notes.push_back(FLoudnessProblem.empty()
                                   ? "too short or too quiet to measure loudness; levelled by peak"
                                   : "cannot measure loudness: " + FLoudnessProblem +
                                         "; levelled by peak");
    }
    report.Level = "peak -1 dBFS (" + Decibels(peakGain) + ")";
    return peakGain;
}

// The integrated loudness of the kept samples, or -HUGE_VAL when it cannot be measured. A
// failure to read them back is left in FFailure.
double TSourceWriter::Loudness(int64_t begin, int64_t end) {
    const int mode = end - begin > ExactLoudnessSamples ? EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM
                                                        : EBUR128_MODE_I;
    const TEbur128Library* ebur128 = TEbur128Library::Load(FLoudnessProblem);
    ebur128_state* state = ebur128 ? ebur128->Init(1, 8000, mode) : nullptr;
    if (!state)
        return -HUGE_VAL;
    double loudness = -HUGE_VAL;
    bool measured = true;
    std::vector<float> block(ReadBlock);
    for (int64_t at = begin; measured && at < end && !FOptions.Stop.Requested();) {
        const std::size_t count = std::size_t(std::min<int64_t>(int64_t(ReadBlock), end - at));
        FFailure = FSpill.Read(at, block.data(), count);
        measured =
            FFailure.Ok() && ebur128->AddFramesFloat(state, block.data(), count) == EBUR128_SUCCESS;
        at += int64_t(count);
    }
    if (!measured || ebur128->LoudnessGlobal(state, &loudness) != EBUR128_SUCCESS)
        loudness = -HUGE_VAL;
    ebur128->Destroy(&state);
    return loudness;
}

bool TSourceWriter::Save(int64_t begin, int64_t end, double gain, bool dither, int clampTo,
                         TImportReport& report) {
    const std::string& target = FTarget;
    const int64_t count = end - begin;
    // The 32-bit lengths of the header hold at most this many samples.
    if (count > int64_t((0xFFFFFFFFu - 36u) / 2u)) {
        report.Error = "too long for a WAV file";
        return false;
    }
    const auto dataLength = static_cast<uint32_t>(count * 2);
    unsigned char header[WavHeaderSize];
    MakeCanonicalWavHeader(header, dataLength);

    TAtomicOutput output(target);
    std::FILE* file = nullptr;
    TResult written = output.Open(file);
#ifdef __EMSCRIPTEN__
    // The web edition's in-memory file system grows a file by copying it, an eighth at a time:
    // for a long result, many times its size in garbage. The whole size at once instead.
    if (written && ::posix_fallocate(::fileno(file), 0, off_t(sizeof header) + dataLength) != 0)
        written = TResult::FromErrno(TFileError::CannotWrite, target, ENOMEM);
#endif
    if (written && std::fwrite(header, 1, sizeof header, file) != sizeof header)
        written = TResult::FromErrno(TFileError::CannotWrite, target, errno != 0 ? errno : EIO);

    TDitherNoise noise;
    const double scale = gain * FullScale;
    const double low = clampTo == 32767 ? -32768.0 : -double(clampTo);
    std::size_t clipped = 0;
    std::vector<float> samples(ReadBlock);
    std::vector<unsigned char> data(2 * ReadBlock);
    for (int64_t at = begin; written && at < end;) {
        if (FOptions.Stop.Requested()) {
            report.Stopped = true;
            report.Error = "interrupted";
            return false;
        }
        const std::size_t n = std::size_t(std::min<int64_t>(int64_t(ReadBlock), end - at));
        if (const TResult read = FSpill.Read(at, samples.data(), n); !read) {
            report.Error = "cannot read back the resampled samples: " + read.Reason;
            return false;
        }
        for (std::size_t i = 0; i < n; ++i) {
            double v = std::nearbyint(samples[i] * scale + (dither ? noise.Next() : 0.0));
            if (v > clampTo || v < low) {
                // Past full scale only with the level off; the dither's extra step is not a clip.
                if (std::fabs(samples[i] * scale) > clampTo + 1.0)
                    ++clipped;
                v = std::clamp(v, low, double(clampTo));
            }
            WriteU16(data.data() + 2 * i, static_cast<uint16_t>(static_cast<int16_t>(v)));
        }
        if (std::fwrite(data.data(), 1, 2 * n, file) != 2 * n)
            written = TResult::FromErrno(TFileError::CannotWrite, target, errno != 0 ? errno : EIO);
        at += int64_t(n);
    }
    if (written) {
        if (clipped > 0)
            report.Notes.push_back(std::to_string(clipped) + " samples clipped");
        report.Dithered = dither;
        report.Samples = count;
        if (report.Samples > DeviceSampleCapacity)
            report.Notes.push_back("longer than the device holds: loading keeps the first 131 s");
        written = output.Commit();
    }
    if (!written)
        report.Error = "cannot write " + target + ": " + written.Reason;
    return written.Ok();
}
