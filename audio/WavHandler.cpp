#include "audio/WavHandler.h"

#include "audio/AtomicOutput.h"
#include "audio/LittleEndian.h"
#include "audio/SourceFile.h"
#include "audio/WavHeader.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

constexpr std::size_t InputBlockSize = 1024;   // source bytes per read
constexpr std::size_t OutputBufferSize = 1024; // decoded WAV bytes per write
constexpr std::size_t AdpcmBlockSize = OutputBufferSize / 4;

int16_t SampleAt(const unsigned char* p) {
    return static_cast<int16_t>(ReadU16(p));
}

} // namespace

TWavHandler::TWavHandler(const char* wavPath, const char* adpcmPath) {
    FInFile = OpenSourceFile(wavPath);
    FOpenError = FInFile ? 0 : errno;
    // The output replaces its target only when complete, so a failed conversion leaves an
    // older ADPCM file as it was (Wav2Adpcm then says false, and nothing is sent). An output
    // that is the source itself is never opened: the rename would put the ADPCM data in its
    // place.
    if (FInFile && adpcmPath && !IsSameFile(wavPath, adpcmPath)) {
        FOutput = std::make_unique<TAtomicOutput>(adpcmPath);
        FOutFile = FOutput->Open();
        FOpenError = FOutFile ? 0 : errno;
    } else if (FInFile) {
        FOpenError = adpcmPath ? EEXIST : EINVAL;
    }
    if (FInFile && FOutFile)
        SkipHeader(FInFile);
}

TWavHandler::~TWavHandler() {
    if (FInFile)
        std::fclose(FInFile);
    // FOutput removes a temporary file that was never committed.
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
    if (!FOutFile) {
        errno = FOpenError != 0 ? FOpenError : EBADF; // EBADF: the second call
        return false;
    }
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
    FOutFile = nullptr;
    if (!ok) {
        FOutput->Abandon();
        return false;
    }
    return FOutput->Commit();
}

bool TWavHandler::Adpcm2Wav(const char* adpcmPath, const char* wavPath) {
    ResetDecoder();
    if (adpcmPath == nullptr || wavPath == nullptr) {
        errno = EINVAL;
        return false;
    }
    // Refused before anything is written: the WAV file would take the ADPCM file's place.
    if (IsSameFile(adpcmPath, wavPath)) {
        errno = EEXIST;
        return false;
    }
    std::FILE* adpcm = OpenSourceFile(adpcmPath);
    if (adpcm == nullptr)
        return false;
    // The size read once: the decoder reads that many bytes, no more, and a file that ends
    // sooner fails rather than leave a header that claims more than follows it.
    struct stat st {};
    if (::fstat(::fileno(adpcm), &st) != 0) {
        const int code = errno;
        std::fclose(adpcm);
        errno = code;
        return false;
    }
    const uint64_t size = uint64_t(st.st_size);
    if (size > MaxAdpcmBytesForWav) {
        std::fclose(adpcm);
        errno = EFBIG;
        return false;
    }

    TAtomicOutput output(wavPath);
    std::FILE* wav = output.Open();
    bool ok = wav != nullptr;
    if (ok) {
        unsigned char header[WavHeaderSize];
        MakeCanonicalWavHeader(header, static_cast<uint32_t>(4 * size));
        ok = std::fwrite(header, 1, WavHeaderSize, wav) == WavHeaderSize;
    }
    unsigned char in[AdpcmBlockSize];
    unsigned char buffer[OutputBufferSize];
    for (uint64_t left = size; ok && left > 0;) {
        const std::size_t want = std::size_t(std::min<uint64_t>(left, AdpcmBlockSize));
        const std::size_t got = std::fread(in, 1, want, adpcm);
        if (got == 0) {
            if (!std::ferror(adpcm))
                errno = EIO; // the file became shorter while it was read
            ok = false;
            break;
        }
        std::size_t n = 0;
        for (std::size_t i = 0; i < got; ++i, n += 4) {
            WriteU16(buffer + n, static_cast<uint16_t>(AdpcmDecode(in[i] & 0x0F)));
            WriteU16(buffer + n + 2, static_cast<uint16_t>(AdpcmDecode(in[i] >> 4)));
        }
        ok = std::fwrite(buffer, 1, n, wav) == n;
        left -= got;
    }
    const int code = errno;
    std::fclose(adpcm);
    errno = code;
    if (!ok) {
        output.Abandon();
        return false;
    }
    return output.Commit();
}
