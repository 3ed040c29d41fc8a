// The one binding between the page and Orvane's C++ core: plain C exports over the wasm heap.
// Every call leaves its output in one result buffer (bytes) and one result text, which the
// caller reads before the next call. The core reads and writes files, so inputs and outputs
// pass through emscripten's file systems, and the desktop's own code runs unchanged: the
// importer reads the chosen file where the worker mounted it. No C++ exception leaves a call:
// each becomes a failure in the result text ("out of memory" when memory ran out).

#include "audio/AdpcmEncoding.h"
#include "audio/AdpcmFiles.h"
#include "audio/OutputPaths.h"
#include "audio/SampleReader.h"
#include "audio/WavHeader.h"
#include "import/ImportReport.h"
#include "import/MonoResampler.h"
#include "import/SoundImport.h"
#include "import/SourceWriter.h"
#include "preview/PreviewFigures.h"
#include "preview/PreviewSound.h"
#include "preview/WaveformPeaks.h"
#include "protocol/ReportStream.h"
#include "protocol/VoiceDevice.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Hands the page how far a long call is; the worker passes it on between the core's steps.
EM_JS(void, ReportProgress, (double done, double total), {
    if (Module.onProgress) {
        Module.onProgress(done, total);
    }
});

namespace {

std::vector<uint8_t> Result;
std::string ResultText;
// The last preview, kept for its waveform peaks.
std::optional<TPreviewSound> Preview;

constexpr const char* AdpcmPath = "/source.adpcm";
constexpr const char* DecodedPath = "/decoded.wav";
constexpr const char* ConvertedPath = "/converted.wav";

bool WriteFile(const char* path, const uint8_t* bytes, std::size_t size) {
    std::FILE* file = std::fopen(path, "wb");
    if (!file) {
        return false;
    }
    const bool ok = std::fwrite(bytes, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

bool ReadFile(const char* path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        return false;
    }
    uint8_t block[65536];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        bytes.insert(bytes.end(), block, block + got);
    }
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + '\n';
    }
    return text;
}

// The source's samples, by the converter's own rule, from the bytes after the header.
std::vector<int16_t> SourceSamples(const uint8_t* wav, std::size_t size) {
    return size > WavHeaderSize
               ? SamplesOf(std::span<const uint8_t>(wav + WavHeaderSize, size - WavHeaderSize))
               : std::vector<int16_t>{};
}

// The encoders' progress, passed on to the page.
void Progress(std::size_t done, std::size_t total) {
    ReportProgress(double(done), double(total));
}

TEncoderChoice Choice(int search) {
    return search != 0 ? TEncoderChoice::Search : TEncoderChoice::Reference;
}

std::string TooLong(const TImportOptions& options) {
    return "too long: more than " + std::to_string(options.MaxSeconds) +
           " s at 8000 Hz, the most the importer takes";
}

TImportOptions ImportOptions(int level, double lufs, int trim) {
    TImportOptions options;
    options.Level = level == 1   ? TLevelMode::Loudness
                    : level == 2 ? TLevelMode::Off
                                 : TLevelMode::Peak;
    options.TargetLufs = lufs;
    options.Trim = trim != 0;
    return options;
}

// Runs one call's work; an exception becomes the call's failure, with what is left of the
// result freed, so that the page can go on with the next call.
template <typename TWork> int Guarded(TWork&& work) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        ResultText = "out of memory";
    } catch (const std::length_error&) {
        // A size past what the address space holds: memory, in the user's terms.
        ResultText = "out of memory";
    } catch (const std::exception& error) {
        ResultText = error.what();
    }
    std::vector<uint8_t>().swap(Result);
    Preview.reset();
    return 0;
}

// A rate libsndfile could give: a whole number of hertz that fits its int. Anything else would
// wrap in the summary and leave the resampler making nothing for ever.
bool IsSampleRate(double rate) {
    return rate >= 1.0 && rate <= double(std::numeric_limits<int>::max()) &&
           rate == std::floor(rate);
}

int Convert(const float* planar, int channels, std::size_t frames, double rate,
            const TImportOptions& options, bool dither, const char* format) {
    Result.clear();
    ResultText.clear();
    if (channels <= 0 || frames == 0) {
        ResultText = "holds no samples";
        return 0;
    }
    if (!IsSampleRate(rate)) {
        ResultText = "has no sample rate the importer takes (1 to 2147483647 Hz)";
        return 0;
    }
    TImportReport report;
    report.Format = format;
    report.SourceRate = int(rate);
    report.SourceChannels = channels;
    report.SourceFrames = int64_t(frames);
    if (double(frames) * TMonoResampler::OutputRate / rate >
        double(options.MaxSeconds) * TMonoResampler::OutputRate) {
        ResultText = TooLong(options);
        return 0;
    }
    // As the importer mixes and guards a block of libsndfile's frames: the mean of the channels,
    // no numbers as silence, and sums held far past full scale.
    constexpr std::size_t BlockFrames = 8192;
    constexpr float MaxInputMagnitude = 1.0e4f;
    TSourceWriter writer(options, ConvertedPath);
    TMonoResampler resampler(
        rate, [&writer](float* block, std::size_t count) { return writer.Take(block, count); });
    const auto resamplingFailed = [&] {
        ResultText = !resampler.Error().empty() ? resampler.Error() : writer.Failure().Reason;
        return 0;
    };
    std::vector<float> mono(BlockFrames);
    int64_t nonFinite = 0;
    const float scale = 1.0f / float(channels);
    for (std::size_t at = 0; at < frames; at += BlockFrames) {
        const std::size_t count = std::min(BlockFrames, frames - at);
        for (std::size_t i = 0; i < count; ++i) {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c) {
                sum += planar[std::size_t(c) * frames + at + i];
            }
            float sample = channels == 1 ? sum : sum * scale;
            if (!std::isfinite(sample)) {
                sample = 0.0f;
                ++nonFinite;
            } else {
                sample = std::clamp(sample, -MaxInputMagnitude, MaxInputMagnitude);
            }
            mono[i] = sample;
        }
        if (!resampler.Feed(mono.data(), count)) {
            return resamplingFailed();
        }
        ReportProgress(double(at + count), double(frames));
    }
    if (nonFinite > 0) {
        report.Notes.push_back(std::to_string(nonFinite) + " samples were not numbers: silence");
    }
    if (!resampler.Finish()) {
        return resamplingFailed();
    }
    if (double(resampler.Made()) > double(options.MaxSeconds) * TMonoResampler::OutputRate) {
        ResultText = TooLong(options);
        return 0;
    }
    const bool ok = writer.Finish(dither, report) && ReadFile(ConvertedPath, Result);
    std::remove(ConvertedPath);
    ResultText = ok ? report.Summary() : report.Error;
    if (!ok) {
        Result.clear();
    }
    return ok ? 1 : 0;
}

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const uint8_t* orvane_result_data() {
    return Result.data();
}

EMSCRIPTEN_KEEPALIVE std::size_t orvane_result_size() {
    return Result.size();
}

EMSCRIPTEN_KEEPALIVE const char* orvane_result_text() {
    return ResultText.c_str();
}

EMSCRIPTEN_KEEPALIVE uint32_t orvane_max_stream_length() {
    return MaxStreamLength;
}

// The WAV check's listing, line by line; 1 when the file passed.
EMSCRIPTEN_KEEPALIVE int orvane_check(const uint8_t* bytes, std::size_t size) {
    return Guarded([&] {
        const TWavHeaderInfo info = ParseWavHeader(std::span<const uint8_t>(bytes, size));
        Result.clear();
        ResultText = JoinLines(WavCheckLines(info));
        return info.Passed() ? 1 : 0;
    });
}

// The names of the files a load makes of a source named `name`, as UTF-8 bytes: the ADPCM
// file's, a zero byte, the decoded WAV file's. A name holds no zero byte, but may hold a line
// break.
EMSCRIPTEN_KEEPALIVE int orvane_output_names(const char* name) {
    return Guarded([&] {
        const std::string adpcm = AdpcmPathFor(name);
        const std::string decoded = DecodedWavPathFor(name);
        ResultText.clear();
        Result.assign(adpcm.begin(), adpcm.end());
        Result.push_back(0);
        Result.insert(Result.end(), decoded.begin(), decoded.end());
        return 1;
    });
}

// The ADPCM file of a source WAV file: the reference encoder (search 0) or the search encoder.
// A file that fails the check is refused with the check's message, as the command line does.
EMSCRIPTEN_KEEPALIVE int orvane_encode(const uint8_t* wav, std::size_t size, int search) {
    return Guarded([&] {
        Result.clear();
        ResultText.clear();
        const TWavHeaderInfo info = ParseWavHeader(std::span<const uint8_t>(wav, size));
        if (!info.Passed()) {
            ResultText = WavFaultText(info.Fault());
            return 0;
        }
        const std::vector<int16_t> samples = SourceSamples(wav, size);
        Result = PackCodes(EncodeCodes(samples, Choice(search), Progress));
        return 1;
    });
}

// The stream of `count` samples already in memory, as EncodeSamples makes it: for callers that
// hold samples rather than a file, and for measuring the encoders alone.
EMSCRIPTEN_KEEPALIVE int orvane_encode_samples(const int16_t* samples, std::size_t count,
                                               int search) {
    return Guarded([&] {
        Result = EncodeSamples(samples, count, Choice(search));
        ResultText.clear();
        return 1;
    });
}

// The decoded WAV file of an ADPCM file, as the desktop writes it.
EMSCRIPTEN_KEEPALIVE int orvane_decode(const uint8_t* adpcm, std::size_t size) {
    return Guarded([&] {
        Result.clear();
        ResultText.clear();
        bool ok = WriteFile(AdpcmPath, adpcm, size);
        if (ok) {
            const TResult decoded = DecodeAdpcmFile(AdpcmPath, DecodedPath);
            ok = decoded && ReadFile(DecodedPath, Result);
            if (!ok) {
                ResultText = decoded.Reason.empty() ? std::string("cannot read the decoded file")
                                                    : decoded.Reason;
            }
        } else {
            ResultText = "cannot hold the ADPCM file in memory";
        }
        std::remove(AdpcmPath);
        std::remove(DecodedPath);
        return ok ? 1 : 0;
    });
}

// Every 65-byte report of the stream that carries `adpcm`, as the desktop sends them.
EMSCRIPTEN_KEEPALIVE int orvane_frame(const uint8_t* adpcm, std::size_t size) {
    return Guarded([&] {
        Result = FrameReports(std::span<const uint8_t>(adpcm, size));
        ResultText = size > MaxStreamLength ? "truncated" : "";
        return 1;
    });
}

// Everything a load needs of a checked source named `name`, in one call, so that the ADPCM
// bytes cross to the page once: the ADPCM file (reference or search encoder), every report of
// the stream that carries it (cut to one transfer), with `decoded` the decoded WAV file of the
// whole ADPCM file, and the names of both files. The result holds them one after another in
// that order (names as UTF-8); the text gives their sizes and whether the stream was cut, as
// "adpcm reports decoded adpcmName decodedName truncated". A source that fails the check is
// refused with the reason as the text.
EMSCRIPTEN_KEEPALIVE int orvane_prepare_load(const uint8_t* wav, std::size_t size, int search,
                                             int decoded, const char* name) {
    return Guarded([&] {
        Result.clear();
        ResultText.clear();
        const TWavHeaderInfo info = ParseWavHeader(std::span<const uint8_t>(wav, size));
        if (!info.Passed()) {
            ResultText = "the source did not pass the check";
            return 0;
        }
        std::vector<uint8_t> adpcm =
            PackCodes(EncodeCodes(SourceSamples(wav, size), Choice(search), Progress));
        std::vector<uint8_t> reports = FrameReports(adpcm);
        std::vector<uint8_t> wavBytes;
        if (decoded != 0) {
            bool ok = WriteFile(AdpcmPath, adpcm.data(), adpcm.size());
            if (ok) {
                const TResult made = DecodeAdpcmFile(AdpcmPath, DecodedPath);
                ok = made && ReadFile(DecodedPath, wavBytes);
                if (!ok) {
                    ResultText = made.Reason.empty() ? std::string("cannot read the decoded file")
                                                     : made.Reason;
                }
            } else {
                ResultText = "cannot hold the ADPCM file in memory";
            }
            std::remove(AdpcmPath);
            std::remove(DecodedPath);
            if (!ok) {
                return 0;
            }
        }
        const std::string adpcmName = AdpcmPathFor(name);
        const std::string decodedName = DecodedWavPathFor(name);
        Result.reserve(adpcm.size() + reports.size() + wavBytes.size() + adpcmName.size() +
                       decodedName.size());
        Result.insert(Result.end(), adpcm.begin(), adpcm.end());
        Result.insert(Result.end(), reports.begin(), reports.end());
        Result.insert(Result.end(), wavBytes.begin(), wavBytes.end());
        Result.insert(Result.end(), adpcmName.begin(), adpcmName.end());
        Result.insert(Result.end(), decodedName.begin(), decodedName.end());
        ResultText = std::to_string(adpcm.size()) + ' ' + std::to_string(reports.size()) + ' ' +
                     std::to_string(wavBytes.size()) + ' ' + std::to_string(adpcmName.size()) +
                     ' ' + std::to_string(decodedName.size()) + ' ' +
                     (adpcm.size() > MaxStreamLength ? '1' : '0');
        return 1;
    });
}

// The device's sound of a source WAV file, kept for the peaks; the text is the quality line and
// the samples sent, the source's length and the device sound's length, one a line.
EMSCRIPTEN_KEEPALIVE int orvane_preview(const uint8_t* wav, std::size_t size, int search) {
    return Guarded([&] {
        Result.clear();
        Preview.reset();
        Preview.emplace(SourceSamples(wav, size), Choice(search), Progress);
        ResultText = QualityLine(MeasurePreview(*Preview)) + '\n' +
                     std::to_string(Preview->SentSamples()) + '\n' +
                     std::to_string(Preview->Source().size()) + '\n' +
                     std::to_string(Preview->Device().size()) + '\n';
        return 1;
    });
}

// The last preview's samples as 16-bit little-endian bytes: the source (0) or the device's (1).
EMSCRIPTEN_KEEPALIVE int orvane_preview_samples(int device) {
    return Guarded([&] {
        Result.clear();
        ResultText.clear();
        if (!Preview) {
            return 0;
        }
        const std::vector<int16_t>& samples = device != 0 ? Preview->Device() : Preview->Source();
        Result.resize(samples.size() * 2);
        std::memcpy(Result.data(), samples.data(), Result.size());
        return 1;
    });
}

// The last preview's waveform in `columns` columns of a time axis `span` samples long: four
// bytes a column (low, high as 16-bit little-endian), then one byte a column of flags (1: empty,
// 2: clipped).
EMSCRIPTEN_KEEPALIVE int orvane_preview_peaks(int device, uint32_t span, int columns) {
    return Guarded([&] {
        Result.clear();
        ResultText.clear();
        if (!Preview || columns <= 0) {
            return 0;
        }
        const std::vector<int16_t>& samples = device != 0 ? Preview->Device() : Preview->Source();
        const std::vector<TColumnPeak> peaks = ColumnPeaks(samples, span, columns);
        Result.resize(peaks.size() * 5);
        for (std::size_t c = 0; c < peaks.size(); ++c) {
            const uint16_t low = uint16_t(peaks[c].Min);
            const uint16_t high = uint16_t(peaks[c].Max);
            Result[4 * c] = uint8_t(low);
            Result[4 * c + 1] = uint8_t(low >> 8);
            Result[4 * c + 2] = uint8_t(high);
            Result[4 * c + 3] = uint8_t(high >> 8);
            Result[4 * peaks.size() + c] =
                uint8_t((peaks[c].Empty ? 1 : 0) | (peaks[c].Clipped ? 2 : 0));
        }
        return 1;
    });
}

// The sound file at `path` converted as orvane-cli convert converts it, by the importer itself,
// into the file `output`: libsndfile reads the source block by block where the worker mounted
// it, and the samples between the passes go to `spill` (empty: beside the output), so that
// memory stays the same whatever the length. The caller reads the output (no copy of it stays
// in the heap, which never shrinks) and removes it. level: 0 peak, 1 loudness at `lufs`, 2 off.
// The text is the importer's summary, or `name` and the reason it failed.
EMSCRIPTEN_KEEPALIVE int orvane_import(const char* path, const char* name, const char* output,
                                       const char* spill, int level, double lufs, int trim) {
    return Guarded([&] {
        Result.clear();
        ResultText.clear();
        TImportOptions options = ImportOptions(level, lufs, trim);
        options.SpillFolder = spill;
        options.Progress = [](int64_t done, int64_t total) {
            // A length the header gives is an estimate for some formats (MP3).
            ReportProgress(double(done), double(std::max(done, total)));
        };
        const TImportReport report = ImportSound(path, output, options);
        if (report.Ok) {
            ResultText = report.Summary();
            return 1;
        }
        // The importer names the path it read; the page names the file as the user chose it.
        const std::string prefix = std::string(path) + ": ";
        ResultText = std::string(name) + ": " +
                     (report.Error.rfind(prefix, 0) == 0 ? report.Error.substr(prefix.size())
                                                         : report.Error);
        return 0;
    });
}

// 1 when the importer reads the file at `path` as sound with at least one sample.
EMSCRIPTEN_KEEPALIVE int orvane_readable(const char* path) {
    return Guarded([&] {
        Result.clear();
        ResultText.clear();
        return IsReadableAudio(path) ? 1 : 0;
    });
}

// The importer's last steps on sound decoded elsewhere: `channels` planar blocks of `frames`
// float samples at `rate`, mixed to mono, resampled to 8000 Hz, trimmed, levelled, dithered and
// written as a canonical source. level: 0 peak, 1 loudness at `lufs`, 2 off. The text is the
// importer's summary, or the reason it failed.
EMSCRIPTEN_KEEPALIVE int orvane_convert(const float* planar, int channels, std::size_t frames,
                                        double rate, int level, double lufs, int trim, int dither,
                                        const char* format) {
    return Guarded([&] {
        return Convert(planar, channels, frames, rate, ImportOptions(level, lufs, trim),
                       dither != 0, format);
    });
}

} // extern "C"
