/*
 * Converts a sound file, or a buffer of 16-bit samples, into 8000 Hz mono output. ImportSound
 * opens the source through libsndfile and decodes it to mono on a read-ahead thread. It resamples
 * each block and hands the result to a TSourceWriter, refusing anything longer than MaxSeconds
 * before, during and after resampling. Once decoding ends it checks libsndfile's error state, the
 * frame count and the log for damage, and only then flushes the resampler and finishes the writer.
 */
#include "import/SoundImport.h"

#include "audio/FileSystem.h"
#include "import/MonoDecoder.h"
#include "import/MonoResampler.h"
#include "import/ReadAhead.h"
#include "import/SourceWriter.h"

#include <sndfile.h>

#include "import/SndfileLibrary.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// libsndfile's own names for the container and the encoding.
std::string FormatName(int format) {
    SF_FORMAT_INFO major = {};
    // Container and encoding are looked up separately by masking the format. A failed container
    // lookup gives "unknown format", and the encoding is appended only when its own lookup
    // succeeds.
    major.format = format & SF_FORMAT_TYPEMASK;
    SF_FORMAT_INFO minor = {};
    minor.format = format & SF_FORMAT_SUBMASK;
    std::string name = TSndfileLibrary::Loaded().Command(nullptr, SFC_GET_FORMAT_INFO, &major,
                                                         sizeof major) == 0 &&
                               major.name
                           ? major.name
                           : "unknown format";
    if (TSndfileLibrary::Loaded().Command(nullptr, SFC_GET_FORMAT_INFO, &minor, sizeof minor) ==
            0 &&
        minor.name)
        name += std::string(", ") + minor.name;
    return name;
}

// Encodings of at most 16 bits; anything else (wider PCM, float, lossy decoders) gets dither.
bool HasMoreThan16Bits(int format) {
    // Any encoding not listed, including ones this switch does not know, counts as wider than 16
    // bits.
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_GSM610:
    case SF_FORMAT_VOX_ADPCM:
    case SF_FORMAT_G721_32:
    case SF_FORMAT_G723_24:
    case SF_FORMAT_G723_40:
    case SF_FORMAT_DWVW_12:
    case SF_FORMAT_DWVW_16:
    case SF_FORMAT_DPCM_8:
    case SF_FORMAT_DPCM_16:
    case SF_FORMAT_ALAC_16:
    case SF_FORMAT_NMS_ADPCM_16:
    case SF_FORMAT_NMS_ADPCM_24:
    case SF_FORMAT_NMS_ADPCM_32:
        return false;
    default:
        return true;
    }
}

// libsndfile reads a WAV or AIFF file whose data chunk claims more than the file holds, and says
// so only in its log ("data : CLAIMED (should be HELD)"). A streamed file's claim of "unknown"
// (all ones) is no sign of damage.
bool LogShowsTruncation(SNDFILE* file) {
    // The buffer is zero-filled, so a log query that writes nothing leaves an empty string and the
    // loop does nothing.
    char log[8192] = {};
    TSndfileLibrary::Loaded().Command(file, SFC_GET_LOG_INFO, log, sizeof log);
    for (const char* line = log; line && *line;) {
        const char* end = std::strchr(line, '\n');
        const std::string text(line, end ? std::size_t(end - line) : std::strlen(line));
        if (text.rfind("data : ", 0) == 0 || text.rfind("SSND : ", 0) == 0) {
            const std::size_t should = text.find("(should be ");
            if (should != std::string::npos) {
                // "data : " and "SSND : " are 7 characters and "(should be " is 11, so the numbers
                // start right after them. "data : 1000 (should be 600)" gives claimed 1000 and
                // held 600, which means truncation. Claims at or above 0x7FFFFFFF, all ones among
                // them, are not counted.
                const unsigned long long claimed = std::strtoull(text.c_str() + 7, nullptr, 10);
                const unsigned long long held =
                    std::strtoull(text.c_str() + should + 11, nullptr, 10);
                if (held < claimed && claimed < 0x7FFFFFFFull)
                    return true;
            }
        }
        line = end ? end + 1 : nullptr;
    }
    return false;
}

std::string TooLong(const TImportOptions& options) {
    return "too long: more than " + std::to_string(options.MaxSeconds) +
           " s at 8000 Hz, the most the importer takes";
}

// Why the resampler stopped: libsoxr's reason, or the temporary file's.
TImportReport ResamplingFailed(TImportReport report, const TMonoResampler& resampler,
                               const TSourceWriter& writer, const std::string& target) {
    // libsoxr's error is used when there is one. Otherwise the stop came from the sink, and the
    // writer's failure is reported.
    report.Error = !resampler.Error().empty()
                       ? resampler.Error()
                       : "cannot write " + target + ": " + writer.Failure().Reason;
    return report;
}

TImportReport Stopped(TImportReport report) {
    report.Ok = false;
    report.Stopped = true;
    report.Error = "interrupted";
    return report;
}

TImportReport Failed(TImportReport report, const std::string& path) {
    report.Ok = false;
    report.Error = path + ": " + report.Error;
    return report;
}

} // namespace

std::string ConvertedPathFor(const std::string& source) {
    const std::size_t nameStart = source.find_last_of('/') + 1; // npos + 1 == 0
    const std::size_t dot = source.find_last_of('.');
    // A dot that starts the name (".profile") is part of the name, not an extension.
    const bool hasExtension = dot != std::string::npos && dot > nameStart;
    // "/a/song.flac" gives "/a/song_8k.wav" and "/a/.profile" gives "/a/.profile_8k.wav".
    // "x.y/name" gives "x.y/name_8k.wav", because its dot lies before the name.
    return (hasExtension ? source.substr(0, dot) : source) + "_8k.wav";
}

bool ParseLevel(const std::string& text, TImportOptions& options) {
    if (text == "peak" || text == "off") {
        options.Level = text == "peak" ? TLevelMode::Peak : TLevelMode::Off;
        return true;
    }
    // Accepts "loudness" (target -16) and "loudness=N". "loudness=-23" gives -23, while
    // "loudness=", "loudnessX", "loudness=-23x" and "loudness=5" are refused.
    if (text.rfind("loudness", 0) != 0)
        return false;
    double target = -16.0;
    if (text.size() > 8) {
        if (text[8] != '=' || text.size() == 9)
            return false;
        char* end = nullptr;
        // end must reach the terminator, so trailing text fails. The negated range test also fails
        // a NaN.
        target = std::strtod(text.c_str() + 9, &end);
        // Quieter than -70 LUFS is below the measurement's own gate; above 0 makes no sense.
        if (*end != '\0' || !(target >= -70.0 && target <= 0.0))
            return false;
    }
    options.Level = TLevelMode::Loudness;
    options.TargetLufs = target;
    return true;
}

bool IsReadableAudio(const std::string& path) {
    // Opening is the whole test; the handle closes when sound goes out of scope.
    TSndFile sound;
    std::string error;
    return OpenSource(path, sound, error);
}

TImportReport ImportSound(const std::string& source, const std::string& target,
                          const TImportOptions& options) {
    TImportReport report;
    if (source == target || IsSameFile(source, target)) {
        report.Error = "the output would overwrite the source";
        return Failed(report, source);
    }
    TSndFile sound;
    if (!OpenSource(source, sound, report.Error))
        return Failed(report, source);
    const SF_INFO& info = sound.Info;
    report.Format = FormatName(info.format);
    report.SourceRate = info.samplerate;
    report.SourceChannels = info.channels;

    // With MaxSeconds 10 the limit is 80,000 samples. At 44,100 Hz, 441,005 frames floor to 80,000
    // and pass, while 441,006 give 80,001 and are refused.
    const double maxSamples = double(options.MaxSeconds) * TMonoResampler::OutputRate;
    const double ratio = TMonoResampler::OutputRate / double(info.samplerate);
    // A length the header gives is refused at once rather than after resampling up to the limit.
    if (info.frames != SF_COUNT_MAX && std::floor(double(info.frames) * ratio) > maxSamples) {
        report.Error = TooLong(options);
        return Failed(report, source);
    }
    TSourceWriter writer(options, target);
    TMonoResampler resampler(info.samplerate, [&writer](float* samples, std::size_t count) {
        return writer.Take(samples, count);
    });
    TMonoDecoder decoder(sound);
    // Blocks of four reads each: fewer hand-overs between the threads.
    constexpr sf_count_t AheadFrames = 4 * BlockFrames;
    // Declared last, blocks is destroyed first on every return. Its destructor stops and joins the
    // worker before the decoder and the file it reads are gone.
    TReadAhead blocks(std::size_t(AheadFrames), [&decoder](float* block) {
        return std::size_t(decoder.Read(block, AheadFrames));
    });
    std::size_t got = 0;
    int64_t consumed = 0;
    // The loop ends when Next reports 0 samples, either at the end of the source or after a failed
    // read.
    for (const float* block; (block = blocks.Next(got)), got > 0;) {
        if (options.Stop.Requested())
            return Stopped(report);
        // Refused before the block is resampled, so that no more than the limit is ever made.
        if (double(resampler.Made()) + std::floor(double(got) * ratio) > maxSamples) {
            report.Error = TooLong(options);
            return Failed(report, source);
        }
        if (!resampler.Feed(block, got))
            return Failed(ResamplingFailed(report, resampler, writer, target), source);
        consumed += int64_t(got);
        if (options.Progress)
            options.Progress(consumed, info.frames != SF_COUNT_MAX ? int64_t(info.frames) : 0);
    }
    blocks.Stop(); // the decoder's counts and the file's state are read below
    const int64_t frames = decoder.Frames();
    report.SourceFrames = frames;
    if (decoder.NonFinite() > 0)
        report.Notes.push_back(std::to_string(decoder.NonFinite()) +
                               " samples were not numbers: silence");
    // A read that stopped early on damage leaves libsndfile's error set, so it is reported here
    // rather than taken as the end.
    if (TSndfileLibrary::Loaded().Error(sound.File) != SF_ERR_NO_ERROR) {
        report.Error = std::string("corrupt or truncated (") +
                       TSndfileLibrary::Loaded().StrError(sound.File) + ")";
        return Failed(report, source);
    }
    // Decoders that know the length up front stop short on a cut file.
    if (frames < info.frames && info.frames != SF_COUNT_MAX) {
        report.Error = "truncated: ends after " + std::to_string(frames) + " of " +
                       std::to_string(info.frames) + " samples";
        return Failed(report, source);
    }
    if (LogShowsTruncation(sound.File)) {
        report.Error = "truncated: the file ends before the length its header gives";
        return Failed(report, source);
    }
    // Tested after the damage checks, so an empty but cut file is reported as truncated.
    if (frames == 0) {
        report.Error = "holds no samples";
        return Failed(report, source);
    }
    // The filter's tail is flushed only after every check on the source has passed.
    if (!resampler.Finish())
        return Failed(ResamplingFailed(report, resampler, writer, target), source);
    // The final check also counts the flushed tail, which the per-block estimates left out.
    if (double(resampler.Made()) > maxSamples) {
        report.Error = TooLong(options);
        return Failed(report, source);
    }
    if (!writer.Finish(HasMoreThan16Bits(info.format), report))
        return report.Stopped ? report : Failed(report, source);
    report.Ok = true;
    return report;
}

TImportReport ImportSamples(const std::vector<int16_t>& samples, int rate,
                            const std::string& description, const std::string& target,
                            const TImportOptions& options) {
    TImportReport report;
    report.Format = description;
    report.SourceRate = rate;
    report.SourceChannels = 1;
    report.SourceFrames = static_cast<int64_t>(samples.size());
    if (samples.empty() || rate <= 0) {
        report.Error = "no samples";
        return report;
    }
    // 800,000 samples at 16,000 Hz are 50 s, so they are refused when MaxSeconds is below 50.
    if (double(samples.size()) / rate > double(options.MaxSeconds)) {
        report.Error = TooLong(options);
        return report;
    }
    TSourceWriter writer(options, target);
    TMonoResampler resampler(
        rate, [&writer](float* block, std::size_t count) { return writer.Take(block, count); });
    std::vector<float> in(BlockFrames);
    for (std::size_t start = 0; start < samples.size(); start += in.size()) {
        if (options.Stop.Requested())
            return Stopped(report);
        const std::size_t count = std::min(in.size(), samples.size() - start);
        // Scaled by 1/32768, so -32768 becomes -1.0 and 32767 just under 1.0.
        for (std::size_t i = 0; i < count; ++i)
            in[i] = float(samples[start + i]) / 32768.0f;
        if (!resampler.Feed(in.data(), count))
            return ResamplingFailed(report, resampler, writer, target);
    }
    if (!resampler.Finish())
        return ResamplingFailed(report, resampler, writer, target);
    // false: 16-bit input, like the listed encodings in ImportSound, gets no dither.
    if (!writer.Finish(false, report))
        return report;
    report.Ok = true;
    return report;
}
