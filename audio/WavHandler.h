#pragma once

#include "audio/AdpcmTables.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class TAtomicOutput;

// The largest ADPCM file whose decoded WAV file a canonical header can describe: four WAV bytes
// per ADPCM byte, and the RIFF length (data + 36) is 32-bit.
inline constexpr uint64_t MaxAdpcmBytesForWav = (0xFFFFFFFFull - 36) / 4;

// The converter: the WAV file check, the IMA ADPCM codec, the WAV-to-ADPCM
// converter and the decoded WAV writer. Plain C++ and C standard I/O.
class TWavHandler {
public:
    // Opens the source WAV file (a regular file only, "rb") and starts the ADPCM file as a
    // temporary file beside its path, and moves the source past its 44-byte header when both
    // opened. A source that does not open, a null path or an ADPCM path that is the source
    // itself leaves the output unopened, and Wav2Adpcm then reports false; the codec works all
    // the same.
    TWavHandler(const char* wavPath, const char* adpcmPath);
    // Closes the source and removes an ADPCM file that was never completed.
    ~TWavHandler();

    TWavHandler(const TWavHandler&) = delete;
    TWavHandler& operator=(const TWavHandler&) = delete;

    // Checks the canonical 44-byte header of a WAV file (only a regular file opens): 0 when it
    // passed, -1 when not. `info`
    // becomes the header values or the error message, every line ended by '\n'.
    static int CheckWavFile(const char* path, std::string& info);

    // Encodes everything after the source's header into the ADPCM file (low nibble first) and
    // renames it into place once flushed to disk. False when either file did not open, or a
    // read, write, flush or rename failed, and then any earlier file of that name is left as it
    // was; a second call finds the ADPCM file closed and is false too. errno says why.
    bool Wav2Adpcm();
    // Decodes an ADPCM file (a regular file only) into a 16-bit mono 8000 Hz WAV file, which
    // replaces `wavPath` only when complete. Uses only the decoder state. False, with errno
    // set, when the ADPCM file did not open, is the WAV path itself (EEXIST), is longer than
    // MaxAdpcmBytesForWav (EFBIG) or ended early, or a write, flush or rename failed.
    bool Adpcm2Wav(const char* adpcmPath, const char* wavPath);

    void ResetEncoder();
    void ResetDecoder();
    // One IMA ADPCM encoder step: the 4-bit code of `sample`. Both steps are defined below, in
    // the header, so that they inline into a caller's per-sample loop.
    uint8_t AdpcmEncode(int16_t sample);
    // One IMA ADPCM decoder step; only the low four bits of `code` are used.
    int16_t AdpcmDecode(uint8_t code);

    // The codec state, read-only.
    int32_t EncPredictor() const { return FEncPredictor; }
    int32_t EncStepIndex() const { return FEncStepIndex; }
    int32_t DecPredictor() const { return FDecPredictor; }
    int32_t DecStepIndex() const { return FDecStepIndex; }

private:
    void ReadWavHeader(std::FILE* file);
    static int32_t ClampPredictor(int32_t predictor, int32_t sign);

    std::FILE* FInFile = nullptr;
    std::unique_ptr<TAtomicOutput> FOutput; // the ADPCM file, renamed into place when complete
    std::FILE* FOutFile = nullptr;          // FOutput's temporary file while it is open
    int FOpenError = 0;                     // errno of the open that failed, for Wav2Adpcm
    int32_t FEncPredictor = 0;
    int32_t FEncStepIndex = 0;
    int32_t FDecPredictor = 0;
    int32_t FDecStepIndex = 0;
};

// The predictor clamp of both steps, -32768..32767, as one select: a change with the sign bit
// set (sign -1) can only pass the lower end, any other only the upper one, and one unsigned
// test sees either.
inline int32_t TWavHandler::ClampPredictor(int32_t predictor, int32_t sign) {
    const int32_t limit = sign ? -32768 : 32767;
    return static_cast<uint32_t>(predictor + 32768) > 65535u ? limit : predictor;
}

// The IMA ADPCM encoder step without a branch: the three greedy bit decisions become a count
// of the thresholds that the difference reaches, and every "if" a mask (ImaEncodeRow says why
// this is the same arithmetic). The property test proves it bit-identical to the literal form.
inline uint8_t TWavHandler::AdpcmEncode(int16_t sample) {
    const ImaEncodeRow& row = ImaEncodeTable[static_cast<uint32_t>(FEncStepIndex)];
    const int32_t diff = int32_t{sample} - FEncPredictor;
    const int32_t sign = diff >> 31; // -1 when the sample lies below the prediction, else 0
    const int32_t magnitude = (diff ^ sign) - sign;
    int32_t code = 0;
    int32_t vpdiff = row.Increment[0];
    for (int m = 1; m < 8; ++m) {
        const int32_t reached = magnitude >= row.Threshold[m];
        code += reached;
        vpdiff += row.Increment[m] & -reached;
    }
    FEncPredictor = ClampPredictor(FEncPredictor + ((vpdiff ^ sign) - sign), sign);
    FEncStepIndex = row.NextIndex[code];
    return static_cast<uint8_t>(code | (sign & 8));
}

// The IMA ADPCM decoder step read from a table of every code and step index.
inline int16_t TWavHandler::AdpcmDecode(uint8_t code) {
    const uint32_t c = code & 0x0Fu;
    const uint32_t index = static_cast<uint32_t>(FDecStepIndex);
    FDecPredictor =
        ClampPredictor(FDecPredictor + ImaDecodeTable.Delta[c][index], -int32_t(c >> 3));
    FDecStepIndex = ImaDecodeTable.NextIndex[c][index];
    return static_cast<int16_t>(FDecPredictor);
}
