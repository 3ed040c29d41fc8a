#pragma once

#include "audio/AdpcmCodec.h"
#include "audio/FileHandle.h"
#include "audio/FileSystem.h"
#include "audio/Result.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class TAtomicOutput;
class TWrittenStream;

// The window's converter: the WAV file check, the IMA ADPCM codec, the WAV-to-ADPCM converter
// and the decoded WAV writer. Everything else reaches the same work through the plain functions
// of WavHeader.h, AdpcmEncoding.h and AdpcmFiles.h, which this class is built on.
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
    // passed, -1 when not. `info` becomes the header values or the error message, every line
    // ended by '\n'.
    static int CheckWavFile(const char* path, std::string& info);

    // Encodes everything after the source's header into the ADPCM file (low nibble first) and
    // renames it into place once flushed to disk. False when either file did not open, or a
    // read, write, flush or rename failed, and then any earlier file of that name is left as it
    // was; a second call finds the ADPCM file closed and is false too. errno and LastResult()
    // say why. A source that changed while it was read (cut short, grown, replaced) is no
    // complete conversion either. `written`, when given, receives the bytes as they are written.
    bool Wav2Adpcm(TWrittenStream* written = nullptr);
    // Decodes an ADPCM file (a regular file only) into a 16-bit mono 8000 Hz WAV file, which
    // replaces `wavPath` only when complete. Uses only the decoder state. False, with errno and
    // LastResult() set, when the ADPCM file did not open, is the WAV path itself (EEXIST), is
    // longer than MaxAdpcmBytesForWav (EFBIG) or ended early, or a write, flush or rename failed.
    bool Adpcm2Wav(const char* adpcmPath, const char* wavPath);

    // How the last Wav2Adpcm or Adpcm2Wav ended.
    const TResult& LastResult() const { return FLastResult; }

    void ResetEncoder() { FCodec.ResetEncoder(); }
    void ResetDecoder() { FCodec.ResetDecoder(); }
    // One IMA ADPCM encoder step: the 4-bit code of `sample`.
    uint8_t AdpcmEncode(int16_t sample) { return FCodec.Encode(sample); }
    // One IMA ADPCM decoder step; only the low four bits of `code` are used.
    int16_t AdpcmDecode(uint8_t code) { return FCodec.Decode(code); }

    // The codec state, read-only.
    int32_t EncPredictor() const { return FCodec.EncPredictor(); }
    int32_t EncStepIndex() const { return FCodec.EncStepIndex(); }
    int32_t DecPredictor() const { return FCodec.DecPredictor(); }
    int32_t DecStepIndex() const { return FCodec.DecStepIndex(); }

private:
    bool Finish(TResult result);

    std::string FWavPath;
    TFile FInFile;
    TFileStamp FSourceStamp;                // the source as it was opened
    std::unique_ptr<TAtomicOutput> FOutput; // the ADPCM file, renamed into place when complete
    std::FILE* FOutFile = nullptr;          // FOutput's temporary file while it is open
    TResult FOpenResult;                    // why an open failed, for Wav2Adpcm
    TResult FLastResult;
    TAdpcmCodec FCodec;
};
