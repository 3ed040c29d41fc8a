#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The importer: any sound libsndfile reads (or samples made in memory, such as speech) becomes a
// source file the check takes: a canonical 44-byte-header PCM WAV, 8000 Hz, 16-bit mono.
// Mono is the mean of the channels; resampling is libsoxr at very high quality; 16-bit samples
// get TPDF dither where the source had more resolution. Plain C++, no Qt.

enum class TLevelMode { Peak, Loudness, Off };

struct TImportOptions {
    // Peak: the loudest sample at -1 dBFS. Loudness: integrated loudness at TargetLufs, but no
    // sample past -1 dBFS. Off: the samples' level as it is.
    TLevelMode Level = TLevelMode::Peak;
    double TargetLufs = -16.0;
    // Cuts leading and trailing silence (below -50 dBFS), keeping 50 ms at each end.
    bool Trim = false;
};

// What a source was and what it became.
struct TImportReport {
    bool Ok = false;
    std::string Error;  // names the file and the reason when !Ok
    std::string Format; // libsndfile's names of the container and the encoding
    int SourceRate = 0;
    int SourceChannels = 0;
    int64_t SourceFrames = 0;
    int64_t Samples = 0; // written, 8000 a second
    bool Dithered = false;
    std::string Level;              // what the level rule did
    std::vector<std::string> Notes; // further things the user should know

    // "FORMAT, 44100 Hz, 2 channels, 3.000 s -> 8000 Hz 16-bit mono, 3.000 s, LEVEL"
    std::string Summary() const;
};

// The importer's samples at 8000 a second fill this many ADPCM bytes, and a load sends only the
// first 524284 of them.
constexpr int64_t DeviceSampleCapacity = 2 * 524284;

// Where a conversion writes by default: the source's name without its extension, "_8k.wav"
// appended, in the source's folder ("a/hello.mp3" -> "a/hello_8k.wav", "a/x" -> "a/x_8k.wav").
std::string ConvertedPathFor(const std::string& source);

// Reads "peak", "off", "loudness" or "loudness=LUFS" into `options`; false when it is none.
bool ParseLevel(const std::string& text, TImportOptions& options);

// True when libsndfile reads the file as sound with at least one sample.
bool IsReadableAudio(const std::string& path);

// Converts `source` into `target` (which must not be the source itself). Nothing is written
// unless the whole conversion succeeds; an earlier file at `target` is replaced.
TImportReport ImportSound(const std::string& source, const std::string& target,
                          const TImportOptions& options);

// The same for 16-bit mono samples made in memory; `description` takes the place of the format.
// Its errors name no source file, as there is none.
TImportReport ImportSamples(const std::vector<int16_t>& samples, int rate,
                            const std::string& description, const std::string& target,
                            const TImportOptions& options);
