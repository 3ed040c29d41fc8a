#pragma once

#include "audio/FileHandle.h"

#include "import/SndfileLibrary.h"

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

// A source opened through libsndfile, and its frames read as the mean of their channels.

// Frames the importer decodes and resamples at a time.
constexpr sf_count_t BlockFrames = 8192;

struct TSndFile {
    TFile Stream; // holds the descriptor libsndfile reads through
    SNDFILE* File = nullptr;
    SF_INFO Info = {};
    TSndFile() = default;
    TSndFile(const TSndFile&) = delete;
    TSndFile& operator=(const TSndFile&) = delete;
    ~TSndFile() {
        if (File)
            TSndfileLibrary::Loaded().Close(File);
    }
};

// Opens the source for reading; on failure `error` says why. Only a regular file is read: a
// FIFO or a device would block or never end.
bool OpenSource(const std::string& path, TSndFile& sound, std::string& error);

// The source's frames, each the mean of its channels. A float file may hold values that are no
// numbers, or so large that the filter's sums overflow; either would poison the level and the
// filter. The first play as silence, the others are held 80 dB above full scale, far past any
// real recording.
class TMonoDecoder {
public:
    explicit TMonoDecoder(const TSndFile& sound);

    // Up to `frames` frames into `mono`; fewer only at the end of the file or after a read error.
    sf_count_t Read(float* mono, sf_count_t frames);
    // Up to BlockFrames frames.
    sf_count_t Next(float* mono) { return Read(mono, BlockFrames); }

    int64_t Frames() const { return FFrames; }       // read so far
    int64_t NonFinite() const { return FNonFinite; } // samples made silent so far

private:
    sf_count_t ReadShorts(float* mono, sf_count_t frames);
    void Mix(sf_count_t frames, float* mono) const;
    void Sanitize(float* mono, sf_count_t frames);

    SNDFILE* FFile;
    int FChannels;
    bool FShorts;           // 16-bit PCM, read as integers
    sf_count_t FReadFrames; // frames a read takes
    std::vector<float> FInterleaved;
    std::vector<short> FInterleavedShorts;
    int64_t FFrames = 0;
    int64_t FNonFinite = 0;
};
