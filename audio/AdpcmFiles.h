#pragma once

#include "audio/AdpcmCodec.h"
#include "audio/AdpcmEncoding.h"
#include "audio/Result.h"
#include "audio/StopToken.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>

class TSampleReader;
class TWrittenStream;

// The largest ADPCM file whose decoded WAV file a canonical header can describe: four WAV bytes
// per ADPCM byte, and the RIFF length (data + 36) is 32-bit.
inline constexpr uint64_t MaxAdpcmBytesForWav = (0xFFFFFFFFull - 36) / 4;

// How far an encoding has come: samples read so far, and of how many.
using TEncodeProgress = std::function<void(uint64_t done, uint64_t total)>;

// Encodes the samples after a source's 44-byte header into an ADPCM file (two codes a byte, low
// nibble first), which replaces `adpcmPath` only when complete and never when it is the source.
// A source that changes while it is read fails as SourceChanged. `figures`, when given,
// receives the figures of the stream written; `written` the bytes as they are written. `stop` is
// looked at between blocks: asked, the encoding ends as Stopped and nothing is written.
TResult EncodeWavFile(const std::string& wavPath, const std::string& adpcmPath,
                      TEncoderChoice choice, TEncodingFigures* figures = nullptr,
                      const TEncodeProgress& progress = {}, TWrittenStream* written = nullptr,
                      const TStopToken& stop = {});

// The reference encoder's step over every sample the reader yields, with `codec`'s encoder
// state, into `out`. Blames `wavPath` for a failed read and `adpcmPath` for a failed write.
TResult EncodeReference(TSampleReader& reader, std::FILE* out, TAdpcmCodec& codec,
                        const std::string& wavPath, const std::string& adpcmPath,
                        TEncodingMeter* meter = nullptr, TWrittenStream* written = nullptr,
                        const TStopToken& stop = {});

// Decodes an ADPCM file (a regular file only) with `decoder` into a 16-bit mono 8000 Hz WAV
// file, which replaces `wavPath` only when complete. Refuses a WAV path that is the ADPCM file
// itself and an ADPCM file longer than MaxAdpcmBytesForWav before writing anything. `bytes`,
// when given, receives the ADPCM file's size. Asked to stop, it ends as Stopped, writing nothing.
TResult DecodeAdpcmFile(const std::string& adpcmPath, const std::string& wavPath,
                        TAdpcmCodec& decoder, uint64_t* bytes = nullptr,
                        const TStopToken& stop = {});
TResult DecodeAdpcmFile(const std::string& adpcmPath, const std::string& wavPath,
                        uint64_t* bytes = nullptr, const TStopToken& stop = {});
// The same decoded WAV file of ADPCM bytes in memory (a stream just received, say).
TResult DecodeAdpcmBytes(std::span<const uint8_t> adpcm, const std::string& wavPath);
