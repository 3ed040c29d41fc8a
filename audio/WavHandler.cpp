#include "audio/WavHandler.h"

#include "audio/LittleEndian.h"
#include "audio/WavHeader.h"

#include <cstring>

namespace {

constexpr std::size_t InputBlockSize = 1024;   // source bytes per read
constexpr std::size_t OutputBufferSize = 1024; // decoded WAV bytes per write

int16_t SampleAt(const unsigned char* p) {
    return static_cast<int16_t>(ReadU16(p));
}

// The decoded file's canonical header for `dataLength` bytes of 16-bit mono 8000 Hz samples.
void MakeWavHeader(unsigned char (&header)[WavHeaderSize], uint32_t dataLength) {
    std::memcpy(header, "RIFF", 4);
    WriteU32(header + 4, dataLength + 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    WriteU32(header + 16, 16);    // fmt length
    WriteU16(header + 20, 1);     // PCM
    WriteU16(header + 22, 1);     // channels
    WriteU32(header + 24, 8000);  // samples per second
    WriteU32(header + 28, 16000); // bytes per second
    WriteU16(header + 32, 2);     // block align
    WriteU16(header + 34, 16);    // bits per sample
    std::memcpy(header + 36, "data", 4);
    WriteU32(header + 40, dataLength);
}

} // namespace

TWavHandler::TWavHandler(const char* wavPath, const char* adpcmPath) {
    FInFile = wavPath ? std::fopen(wavPath, "rb") : nullptr;
    // Emptied even when the source did not open, so that a stale one is never sent.
    FOutFile = adpcmPath ? std::fopen(adpcmPath, "wb") : nullptr;
    if (FInFile && FOutFile)
        SkipHeader(FInFile);
}

TWavHandler::~TWavHandler() {
    if (FInFile)
        std::fclose(FInFile);
    if (FOutFile)
        std::fclose(FOutFile);
}

int TWavHandler::CheckWavFile(const char* path, std::string& info) {
    const TWavHeaderInfo header = ReadWavHeader(path);
    info.clear();
    for (const std::string& line : WavCheckLines(header)) {
        info += line + '\n';
    }
    return header.Passed() ? 0 : -1;
}

// Only moves the stream past the header: its values steer nothing here. A shorter file leaves
// the stream at its end, so the conversion finds no samples.
void TWavHandler::SkipHeader(std::FILE* file) {
    unsigned char header[WavHeaderSize];
    std::fseek(file, 0, SEEK_SET);
    [[maybe_unused]] const std::size_t got = std::fread(header, 1, WavHeaderSize, file);
}

bool TWavHandler::Wav2Adpcm() {
    ResetEncoder();
    if (!FOutFile)
        return false;
    bool ok = FInFile != nullptr;
    unsigned char in[InputBlockSize];
    unsigned char out[InputBlockSize / 4];
    while (ok) {
        const std::size_t n = std::fread(in, 1, InputBlockSize, FInFile);
        if (n == 0) {
            ok = !std::ferror(FInFile);
            break;
        }
        std::size_t i = 0;
        std::size_t o = 0;
        for (; i + 4 <= n; i += 4) {
            const uint8_t low = AdpcmEncode(SampleAt(in + i));
            const uint8_t high = AdpcmEncode(SampleAt(in + i + 2));
            out[o++] = static_cast<unsigned char>((high << 4) | low);
        }
        if (n - i >= 2) // a third byte, if any, is not used
            out[o++] = AdpcmEncode(SampleAt(in + i));
        else if (n - i == 1) // a lone byte is the low byte of a sample whose high byte is 0
            out[o++] = AdpcmEncode(static_cast<int16_t>(in[i]));
        ok = std::fwrite(out, 1, o, FOutFile) == o;
    }
    const bool closed = std::fclose(FOutFile) == 0;
    FOutFile = nullptr;
    return ok && closed;
}

bool TWavHandler::Adpcm2Wav(const char* adpcmPath, const char* wavPath) {
    // The ADPCM file first: a missing one must not cost an existing WAV file its content.
    std::FILE* adpcm = adpcmPath ? std::fopen(adpcmPath, "rb") : nullptr;
    std::FILE* wav = adpcm && wavPath ? std::fopen(wavPath, "wb") : nullptr;
    ResetDecoder();
    bool ok = wav && adpcm;

    uint32_t count = 0; // the header's lengths are 32-bit, so a count past 2^32 wraps with them
    if (ok) {
        while (std::fgetc(adpcm) != EOF)
            ++count;
        ok = !std::ferror(adpcm) && std::fseek(adpcm, 0, SEEK_SET) == 0;
    }
    if (ok) {
        unsigned char header[WavHeaderSize];
        MakeWavHeader(header, 4 * count);
        ok = std::fwrite(header, 1, WavHeaderSize, wav) == WavHeaderSize;
    }
    // Every 256 ADPCM bytes fill the buffer; the pass that finds the end writes what is left,
    // possibly nothing. Each write is followed by a flush.
    unsigned char buffer[OutputBufferSize];
    for (bool full = true; ok && full;) {
        std::size_t n = 0;
        int byte = 0;
        while (n < OutputBufferSize && (byte = std::fgetc(adpcm)) != EOF) {
            WriteU16(buffer + n, static_cast<uint16_t>(AdpcmDecode(byte & 0x0F)));
            WriteU16(buffer + n + 2, static_cast<uint16_t>(AdpcmDecode(byte >> 4)));
            n += 4;
        }
        full = n == OutputBufferSize;
        ok = std::fwrite(buffer, 1, n, wav) == n && std::fflush(wav) == 0;
        if (!full)
            ok = ok && !std::ferror(adpcm);
    }

    if (wav && std::fclose(wav) != 0)
        ok = false;
    if (adpcm)
        std::fclose(adpcm);
    return ok;
}
