#pragma once

#include "audio/StopToken.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// How the importer levels and trims, and what it tells of a conversion.

// The most whole seconds of 16-bit samples at 8000 Hz that a canonical WAV file's 32-bit
// lengths describe: 268435.
constexpr int64_t MaxWavSeconds = (int64_t(0xFFFFFFFF) - 36) / 2 / 8000;

enum class TLevelMode { Peak, Loudness, Off };

struct TImportOptions {
    // Peak: the loudest sample at -1 dBFS. Loudness: integrated loudness at TargetLufs, but no
    // sample past -1 dBFS. Off: the samples' level as it is.
    TLevelMode Level = TLevelMode::Peak;
    double TargetLufs = -16.0;
    // Cuts leading and trailing silence (below -50 dBFS), keeping 50 ms at each end.
    bool Trim = false;
    // The longest result taken; by default all that a WAV file's 32-bit lengths hold (74 h 34
    // min). Memory stays the same whatever the length, but the samples between the two passes
    // take 4 bytes each on disk, and a file that claims a rate of a few hertz grows 8000-fold.
    int64_t MaxSeconds = MaxWavSeconds;
    // Looked at between blocks: asked, the import ends with Stopped and writes nothing.
    TStopToken Stop;
    // Told the source's frames read so far and the number its header gives (0 when unknown),
    // between blocks of the conversion.
    std::function<void(int64_t done, int64_t total)> Progress;
    // Where the samples between the two passes go once past memory; empty: the output's folder.
    // The web edition's core keeps them in the browser's private storage rather than in memory.
    std::string SpillFolder;
};

// What a source was and what it became.
struct TImportReport {
    bool Ok = false;
    bool Stopped = false; // ended on request (TImportOptions::Stop); Error says "interrupted"
    std::string Error;    // names the file and the reason when !Ok
    std::string Format;   // libsndfile's names of the container and the encoding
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
