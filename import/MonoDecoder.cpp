#include "import/MonoDecoder.h"

#include "audio/FileSystem.h"
#include "import/SampleLoops.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace {

constexpr float MaxInputMagnitude = 1.0e4f;
// Interleaved samples read at once: a file of many channels reads fewer frames a time.
constexpr sf_count_t InterleavedLimit = 32 * BlockFrames;

// 16-bit PCM in the containers whose samples libsndfile reads through its plain PCM code or
// its FLAC decoder: as floats, those are the integers times 2^-15, exactly.
bool IsPlain16Bit(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_W64:
    case SF_FORMAT_RF64:
    case SF_FORMAT_CAF:
    case SF_FORMAT_FLAC:
        return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
    default:
        return false;
    }
}

} // namespace

bool OpenSource(const std::string& path, TSndFile& sound, std::string& error) {
    if (const TResult opened = OpenForReading(path, sound.Stream); !opened) {
        error = opened.Code == EISDIR ? "is a folder, not a sound file"
                                      : "cannot open: " + opened.Reason;
        return false;
    }
    const TSndfileLibrary* sndfile = TSndfileLibrary::Load(error);
    if (!sndfile)
        return false;
    sound.File = sndfile->OpenFd(fileno(sound.Stream.get()), SFM_READ, &sound.Info, SF_FALSE);
    if (!sound.File) {
        error =
            std::string("not a sound file that can be read (") + sndfile->StrError(nullptr) + ")";
        return false;
    }
    if (sound.Info.frames <= 0 || sound.Info.channels <= 0 || sound.Info.samplerate <= 0) {
        error = "holds no samples";
        return false;
    }
    return true;
}

TMonoDecoder::TMonoDecoder(const TSndFile& sound)
    : FFile(sound.File), FChannels(sound.Info.channels), FShorts(IsPlain16Bit(sound.Info.format)),
      FReadFrames(std::clamp<sf_count_t>(InterleavedLimit / FChannels, 1, BlockFrames)) {
    const std::size_t interleaved = std::size_t(FReadFrames) * std::size_t(FChannels);
    if (FShorts)
        FInterleavedShorts.resize(interleaved);
    else if (FChannels > 1)
        FInterleaved.resize(interleaved);
}

sf_count_t TMonoDecoder::Read(float* mono, sf_count_t frames) {
    if (FShorts)
        return ReadShorts(mono, frames);
    sf_count_t filled = 0;
    while (filled < frames) {
        const sf_count_t want = std::min(FReadFrames, frames - filled);
        const sf_count_t got =
            FChannels == 1 ? TSndfileLibrary::Loaded().ReadFloat(FFile, mono + filled, want)
                           : TSndfileLibrary::Loaded().ReadFloat(FFile, FInterleaved.data(), want);
        if (got <= 0)
            break;
        if (FChannels > 1)
            Mix(got, mono + filled);
        filled += got;
    }
    Sanitize(mono, filled);
    FFrames += filled;
    return filled;
}

// The same floats as libsndfile's and the same sums as Mix, from the integers: libsndfile's
// conversion pass and the check for bad samples are saved, as no 16-bit value is one.
sf_count_t TMonoDecoder::ReadShorts(float* mono, sf_count_t frames) {
    constexpr float Unit = 1.0f / 32768.0f;
    sf_count_t filled = 0;
    while (filled < frames) {
        const sf_count_t want = std::min(FReadFrames, frames - filled);
        const short* in = FInterleavedShorts.data();
        const sf_count_t got =
            TSndfileLibrary::Loaded().ReadShort(FFile, FInterleavedShorts.data(), want);
        if (got <= 0)
            break;
        float* out = mono + filled;
        if (FChannels == 1) {
            InEights(got, [&](int64_t i) { out[i] = float(in[i]) * Unit; });
        } else if (FChannels == 2) {
            // Two exact 16-bit values sum exactly, so the halved sum is the halved integer sum.
            InEights(got, [&](int64_t i) {
                out[i] = float(int(in[2 * i]) + int(in[2 * i + 1])) * (Unit * 0.5f);
            });
        } else {
            const float scale = 1.0f / float(FChannels);
            for (sf_count_t i = 0; i < got; ++i, in += FChannels) {
                float sum = 0.0f;
                for (int c = 0; c < FChannels; ++c)
                    sum += float(in[c]) * Unit;
                out[i] = sum * scale;
            }
        }
        filled += got;
    }
    FFrames += filled;
    return filled;
}

// The mean as a sum from 0 in channel order, times the reciprocal of the count: the order and
// rounding the importer has always had, so that its results stay the same bytes.
void TMonoDecoder::Mix(sf_count_t frames, float* mono) const {
    const float* in = FInterleaved.data();
    if (FChannels == 2) {
        for (sf_count_t i = 0; i < frames; ++i)
            mono[i] = ((0.0f + in[2 * i]) + in[2 * i + 1]) * 0.5f;
        return;
    }
    const float scale = 1.0f / float(FChannels);
    for (sf_count_t i = 0; i < frames; ++i, in += FChannels) {
        float sum = 0.0f;
        for (int c = 0; c < FChannels; ++c)
            sum += in[c];
        mono[i] = sum * scale;
    }
}

void TMonoDecoder::Sanitize(float* mono, sf_count_t frames) {
    // One cheap test for the whole block, failed by a NaN too; real files pass it.
    if (AllWithin(mono, frames, MaxInputMagnitude))
        return;
    for (sf_count_t i = 0; i < frames; ++i) {
        float& sample = mono[i];
        if (!std::isfinite(sample)) {
            sample = 0.0f;
            ++FNonFinite;
        } else {
            sample = std::clamp(sample, -MaxInputMagnitude, MaxInputMagnitude);
        }
    }
}
