#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The converter (Parts 2.1 to 2.4): the WAV file check, the IMA ADPCM codec, the WAV-to-ADPCM
// converter and the decoded WAV writer. Plain C++ and C standard I/O.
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
    // closes that file. False when either file did not open, or a read, write or close failed.
    bool Wav2Adpcm();
    // Decodes an ADPCM file into a 16-bit mono 8000 Hz WAV file. Uses only the decoder state.
    // False when either file did not open, or a read, write, flush or close failed.
    bool Adpcm2Wav(const char* adpcmPath, const char* wavPath);

    void ResetEncoder();
    void ResetDecoder();
    // One IMA ADPCM encoder step: the 4-bit code of `sample`.
    uint8_t AdpcmEncode(int16_t sample);
    // One IMA ADPCM decoder step; only the low four bits of `code` are used.
    int16_t AdpcmDecode(uint8_t code);

    // The codec state, read-only (Part 2.2).
    int32_t EncPredictor() const { return FEncPredictor; }
    int32_t EncStepIndex() const { return FEncStepIndex; }
    int32_t DecPredictor() const { return FDecPredictor; }
    int32_t DecStepIndex() const { return FDecStepIndex; }

private:
    void ReadWavHeader(std::FILE* file);

    std::FILE* FInFile = nullptr;
    std::FILE* FOutFile = nullptr;
    int32_t FEncPredictor = 0;
    int32_t FEncStepIndex = 0;
    int32_t FDecPredictor = 0;
    int32_t FDecStepIndex = 0;
};
