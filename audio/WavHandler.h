#pragma once

#include "audio/AdpcmCodec.h"

#include <cstdint>
#include <cstdio>
#include <string>

// The converter: the WAV file check, the IMA ADPCM codec, the WAV-to-ADPCM converter and the
// decoded WAV writer, over the header reader (WavHeader.h) and the codec (AdpcmCodec.h).
// Plain C++ and C standard I/O.
class TWavHandler {
public:
    // Opens the source WAV file ("rb") and creates the ADPCM file ("wb"), and moves the source
    // past its 44-byte header when both opened. A file that does not open (or a null path) is
    // left unopened, and Wav2Adpcm then reports false; the codec works all the same.
    TWavHandler(const char* wavPath, const char* adpcmPath);
    // Closes the source, then the ADPCM file, each only if it is still open.
    ~TWavHandler();

    TWavHandler(const TWavHandler&) = delete;
    TWavHandler& operator=(const TWavHandler&) = delete;

    // Checks the canonical 44-byte header of a WAV file: 0 when it passed, -1 when not. `info`
    // becomes the header values or the error message, every line ended by '\n'.
    static int CheckWavFile(const char* path, std::string& info);

    // Encodes everything after the source's header into the ADPCM file (low nibble first) and
    // closes that file, if it opened. False when either file did not open, or a read, write or
    // close failed; a second call finds the ADPCM file closed and is false too.
    bool Wav2Adpcm();
    // Decodes an ADPCM file into a 16-bit mono 8000 Hz WAV file. Uses only the decoder state.
    // False when either file did not open, or a read, write, flush or close failed.
    bool Adpcm2Wav(const char* adpcmPath, const char* wavPath);

    void ResetEncoder() { FCodec.ResetEncoder(); }
    void ResetDecoder() { FCodec.ResetDecoder(); }
    // One IMA ADPCM encoder step: the 4-bit code of `sample`. Both steps are defined below, in
    // the header, so that they inline into a caller's per-sample loop.
    uint8_t AdpcmEncode(int16_t sample);
    // One IMA ADPCM decoder step; only the low four bits of `code` are used.
    int16_t AdpcmDecode(uint8_t code);

    // The codec state, read-only.
    int32_t EncPredictor() const { return FCodec.EncPredictor(); }
    int32_t EncStepIndex() const { return FCodec.EncStepIndex(); }
    int32_t DecPredictor() const { return FCodec.DecPredictor(); }
    int32_t DecStepIndex() const { return FCodec.DecStepIndex(); }

private:
    void SkipHeader(std::FILE* file);

    std::FILE* FInFile = nullptr;
    std::FILE* FOutFile = nullptr;
    TAdpcmCodec FCodec;
};

inline uint8_t TWavHandler::AdpcmEncode(int16_t sample) {
    return FCodec.Encode(sample);
}

inline int16_t TWavHandler::AdpcmDecode(uint8_t code) {
    return FCodec.Decode(code);
}
