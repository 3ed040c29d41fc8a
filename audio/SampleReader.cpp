/*
 * Turns the WAV data bytes after the fixed header into 16-bit samples, either block by block from
 * an open file through TSampleReader or all at once from memory. Both paths share one conversion
 * that applies the end-of-data rule only to the final bytes. ReadSourceSamples checks the file's
 * size against the limit before reading, skips the header, then gathers the blocks while checking
 * the limit again, so a file that grew after its size was taken is still refused.
 */
#include "audio/SampleReader.h"

#include "audio/FileSystem.h"
#include "audio/LittleEndian.h"
#include "audio/WavHeader.h"

#include <cerrno>

namespace {

// Samples of `count` bytes at `data` into `out`; `last` applies the rule of the data's end.
std::size_t Convert(const uint8_t* data, std::size_t count, bool last, int16_t* out) {
    std::size_t n = 0;
    // An odd last byte is skipped here, and only the end rule below may turn it into a sample.
    for (std::size_t i = 0; i + 2 <= count; i += 2)
        out[n++] = static_cast<int16_t>(ReadU16(data + i));
    // For example, count = 5 gives two samples from bytes 0 to 3 and a third from byte 4 alone.
    if (last && count % 4 == 1)
        out[n++] = static_cast<int16_t>(data[count - 1]);
    return n;
}

} // namespace

std::span<const int16_t> TSampleReader::Next() {
    if (FFailed || FFile == nullptr)
        return {};
    // A whole block is a multiple of four bytes; only a short read, at the end, has a rest.
    const std::size_t got = std::fread(FBytes, 1, sizeof FBytes, FFile);
    // A short read without an error marks the end and is converted as the last block. A file whose
    // data fills whole blocks ends with a read of 0 bytes, which gives an empty span.
    if (got < sizeof FBytes && std::ferror(FFile)) {
        FFailed = true;
        return {};
    }
    return {FSamples, Convert(FBytes, got, got < sizeof FBytes, FSamples)};
}

std::vector<int16_t> SamplesOf(std::span<const uint8_t> data) {
    // The extra entry leaves room for the lone-byte sample that Convert may add.
    std::vector<int16_t> samples(data.size() / 2 + 1);
    samples.resize(Convert(data.data(), data.size(), true, samples.data()));
    return samples;
}

TResult ReadSourceSamples(const std::string& path, std::size_t maxSamples,
                          std::vector<int16_t>& samples) {
    samples.clear();
    TFile file;
    uint64_t size = 0;
    if (TResult opened = OpenForReading(path, file, &size); !opened)
        return opened;
    const uint64_t data = size > WavHeaderSize ? size - WavHeaderSize : 0;
    // For example, 10 data bytes hold 5 samples, so they are refused when maxSamples is 4, before
    // any byte is read.
    if (data / 2 > maxSamples)
        return TResult::Failed(TFileError::TooLarge, path,
                               "more than " + std::to_string(maxSamples) + " samples", EFBIG);
    samples.reserve(std::size_t(data / 2 + 1));
    uint8_t header[WavHeaderSize];
    // A header cut short without an error leaves nothing to read, so the reader simply returns no
    // samples.
    if (std::fread(header, 1, WavHeaderSize, file.get()) < WavHeaderSize && std::ferror(file.get()))
        return TResult::FromErrno(TFileError::CannotRead, path, errno ? errno : EIO);
    TSampleReader reader(file.get());
    // An empty span ends the loop both at the end and after an error, so Failed is checked
    // afterwards to tell the two apart.
    for (std::span<const int16_t> block; !(block = reader.Next()).empty();) {
        if (samples.size() + block.size() > maxSamples)
            return TResult::Failed(TFileError::TooLarge, path,
                                   "more than " + std::to_string(maxSamples) + " samples", EFBIG);
        samples.insert(samples.end(), block.begin(), block.end());
    }
    if (reader.Failed())
        return TResult::FromErrno(TFileError::CannotRead, path, errno ? errno : EIO);
    return TResult::Done();
}
