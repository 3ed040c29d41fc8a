#include "import/SourceWriter.h"

#include "audio/AtomicOutput.h"
#include "audio/LittleEndian.h"
#include "audio/WavHeader.h"

#include <ebur128.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr double FullScale = 32768.0;
// -1 dBFS as a whole sample value: 32768 * 10^(-1/20) = 29204.6.
constexpr int PeakLimit = 29204;
constexpr double SilenceBelow = 0.0031622776601683794; // -50 dBFS
constexpr std::size_t TrimKeep = 400;                  // 50 ms at 8000 Hz

std::string Decibels(double gain) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f dB", 20.0 * std::log10(gain));
    return text;
}

// A small fast generator for the dither; its quality does not matter beyond being flat.
class TDitherNoise {
public:
    // Triangular between -1 and +1 LSB: the sum of two flat values.
    double Next() { return Flat() - Flat(); }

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

bool TSourceWriter::Write(std::vector<float>& samples, bool dither, const TImportOptions& options,
                          const std::string& target, TImportReport& report) {
    // The resampler never makes these from finite input of sane size; nothing past here could
    // turn one into a sample.
    for (float& sample : samples) {
        if (!std::isfinite(sample))
            sample = 0.0f;
    }
    if (options.Trim && !Trim(samples, report))
        return false;
    // Dither may add up to one step, so its peak aims one step lower.
    const int limit = PeakLimit - (dither ? 1 : 0);
    const double gain = Gain(samples, limit / FullScale, options, report);
    const bool levelled = options.Level != TLevelMode::Off;
    const std::vector<int16_t> pcm =
        Quantize(samples, gain, dither, levelled ? PeakLimit : 32767, report);
    report.Dithered = dither;
    report.Samples = static_cast<int64_t>(pcm.size());
    if (report.Samples > DeviceSampleCapacity)
        report.Notes.push_back("longer than the device holds: loading keeps the first 131 s");
    return Save(pcm, target, report);
}

bool TSourceWriter::Trim(std::vector<float>& samples, TImportReport& report) {
    auto loud = [](float x) { return std::fabs(x) >= SilenceBelow; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    if (first == samples.end()) {
        report.Error = "nothing louder than -50 dBFS to keep after trimming silence";
        return false;
    }
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    const std::size_t begin = std::max<std::ptrdiff_t>(first - samples.begin() - TrimKeep, 0);
    const std::size_t end =
        std::min(std::size_t(last - samples.begin()) + TrimKeep, samples.size());
    const std::size_t cut = samples.size() - (end - begin);
    samples.erase(samples.begin() + std::ptrdiff_t(end), samples.end());
    samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(begin));
    char text[64];
    std::snprintf(text, sizeof text, "trimmed %.3f s of silence", double(cut) / 8000.0);
    report.Notes.push_back(text);
    return true;
}

double TSourceWriter::Gain(const std::vector<float>& samples, double peakLimit,
                           const TImportOptions& options, TImportReport& report) {
    float peak = 0.0f;
    for (float x : samples)
        peak = std::max(peak, std::fabs(x));
    if (options.Level == TLevelMode::Off) {
        report.Level = "level unchanged";
        return 1.0;
    }
    if (peak == 0.0f) {
        report.Level = "silent, level unchanged";
        return 1.0;
    }
    const double peakGain = peakLimit / peak;
    if (options.Level == TLevelMode::Loudness) {
        double loudness = -HUGE_VAL;
        if (ebur128_state* state = ebur128_init(1, 8000, EBUR128_MODE_I)) {
            if (ebur128_add_frames_float(state, samples.data(), samples.size()) !=
                    EBUR128_SUCCESS ||
                ebur128_loudness_global(state, &loudness) != EBUR128_SUCCESS)
                loudness = -HUGE_VAL;
            ebur128_destroy(&state);
        }
        if (std::isfinite(loudness)) {
            const double wanted = std::pow(10.0, (options.TargetLufs - loudness) / 20.0);
            const double gain = std::min(wanted, peakGain);
            char text[128];
            if (wanted <= peakGain)
                std::snprintf(text, sizeof text, "loudness %.1f LUFS (%s)", options.TargetLufs,
                              Decibels(gain).c_str());
            else
                std::snprintf(
                    text, sizeof text, "loudness %.1f LUFS, not %.1f: held at -1 dBFS peak (%s)",
                    loudness + 20.0 * std::log10(gain), options.TargetLufs, Decibels(gain).c_str());
            report.Level = text;
            return gain;
        }
        report.Notes.push_back("too short or too quiet to measure loudness; levelled by peak");
    }
    report.Level = "peak -1 dBFS (" + Decibels(peakGain) + ")";
    return peakGain;
}

std::vector<int16_t> TSourceWriter::Quantize(const std::vector<float>& samples, double gain,
                                             bool dither, int clampTo, TImportReport& report) {
    std::vector<int16_t> pcm(samples.size());
    TDitherNoise noise;
    const double scale = gain * FullScale;
    const double low = clampTo == 32767 ? -32768.0 : -double(clampTo);
    std::size_t clipped = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        double v = std::nearbyint(samples[i] * scale + (dither ? noise.Next() : 0.0));
        if (v > clampTo || v < low) {
            // Past full scale only with the level off; the dither's extra step is not a clip.
            if (std::fabs(samples[i] * scale) > clampTo + 1.0)
                ++clipped;
            v = std::clamp(v, low, double(clampTo));
        }
        pcm[i] = static_cast<int16_t>(v);
    }
    if (clipped > 0)
        report.Notes.push_back(std::to_string(clipped) + " samples clipped");
    return pcm;
}

bool TSourceWriter::Save(const std::vector<int16_t>& samples, const std::string& target,
                         TImportReport& report) {
    // The 32-bit lengths of the header hold at most this many samples.
    if (samples.size() > (0xFFFFFFFFu - 36u) / 2u) {
        report.Error = "too long for a WAV file";
        return false;
    }
    const auto dataLength = static_cast<uint32_t>(samples.size() * 2);
    unsigned char header[WavHeaderSize];
    MakeCanonicalWavHeader(header, dataLength);

    std::vector<unsigned char> data(dataLength);
    for (std::size_t i = 0; i < samples.size(); ++i)
        WriteU16(data.data() + 2 * i, static_cast<uint16_t>(samples[i]));

    TAtomicOutput output(target);
    std::FILE* file = nullptr;
    TResult written = output.Open(file);
    if (written &&
        (std::fwrite(header, 1, sizeof header, file) != sizeof header ||
         (dataLength > 0 && std::fwrite(data.data(), 1, dataLength, file) != dataLength)))
        written = TResult::FromErrno(TFileError::CannotWrite, target, errno != 0 ? errno : EIO);
    if (written)
        written = output.Commit();
    if (!written)
        report.Error = "cannot write " + target + ": " + written.Reason;
    return written.Ok();
}
