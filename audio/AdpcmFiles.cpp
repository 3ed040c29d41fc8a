/*
 * Converts between WAV files and ADPCM streams on disk. Encoding reads the samples after the
 * 44-byte header block by block through TSampleReader and runs the chosen encoder. It writes the
 * packed bytes through a TAtomicOutput that replaces the target only on Commit, optionally
 * metering them and copying them to a TWrittenStream. Decoding goes the other way through
 * WriteDecodedWav, which takes its bytes from a callback so that a file and a span in memory share
 * one loop. Both directions check the stop token between blocks and refuse a target that is the
 * source before writing.
 */
#include "audio/AdpcmFiles.h"

#include "audio/AtomicOutput.h"
#include "audio/FileSystem.h"
#include "audio/LittleEndian.h"
#include "audio/SampleReader.h"
#include "audio/SearchEncoder.h"
#include "audio/WavHeader.h"
#include "audio/WrittenStream.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <vector>

namespace {

// Each decode step reads at most this many ADPCM bytes, which give 4 * 256 = 1024 WAV bytes.
constexpr std::size_t AdpcmBlockSize = 256; // ADPCM bytes a decoder's read

TResult ReadFailed(const std::string& wavPath) {
    // errno may be 0 after a short read that set no error; EIO is used then so that the result
    // always carries a cause.
    return TResult::FromErrno(TFileError::CannotRead, wavPath, errno != 0 ? errno : EIO);
}

TResult StoppedWriting(const std::string& path) {
    return TResult::Failed(TFileError::Stopped, path, "interrupted", EINTR);
}

TResult WriteFailed(const std::string& adpcmPath) {
    return TResult::FromErrno(TFileError::CannotWrite, adpcmPath, errno != 0 ? errno : EIO);
}

// Writes encoded bytes to the file and keeps them for sending.
bool WriteCodes(std::FILE* out, const uint8_t* bytes, std::size_t n, TWrittenStream* written) {
    if (n == 0) // an empty vector may have no buffer, which fwrite must not be given
        return true;
    if (std::fwrite(bytes, 1, n, out) != n)
        return false;
    if (written)
        written->Add(std::span<const uint8_t>(bytes, n));
    return true;
}

// The search encoder decides codes some samples behind the input: they are packed and metered
// as they come, so the memory stays fixed whatever the length.
TResult EncodeSearch(TSampleReader& reader, std::FILE* out, const std::string& wavPath,
                     const std::string& adpcmPath, TEncodingMeter* meter,
                     const std::function<void(uint64_t)>& read, TWrittenStream* written,
                     const TStopToken& stop) {
    TSearchEncoder encoder;
    // With a meter, the real samples wait here until their codes are known; without one only the
    // count matters, so zeros keep the queue the same length without copying samples.
    std::deque<int16_t> waiting; // samples whose codes are not written yet
    std::vector<uint8_t> codes;
    std::vector<uint8_t> bytes;
    uint64_t samplesRead = 0;
    // Packs complete pairs of codes and, when `last` is set, the odd one left over; an odd code
    // mid-stream stays in `codes` for the next call, so the low-then-high nibble order holds
    // across blocks. Each packed code is metered against the oldest waiting sample, which is the
    // sample it encodes, since codes come out in input order.
    const auto write = [&](bool last) {
        std::size_t n = 0;
        bytes.clear();
        for (; n + 2 <= codes.size(); n += 2)
            bytes.push_back(static_cast<uint8_t>(codes[n] | (codes[n + 1] << 4)));
        if (last && n < codes.size())
            bytes.push_back(codes[n++]);
        for (std::size_t k = 0; k < n; ++k) {
            if (meter)
                meter->Add(waiting.front(), codes[k]);
            waiting.pop_front();
        }
        // Removes the codes just packed; at most one unpaired code remains.
        codes.erase(codes.begin(), codes.begin() + std::ptrdiff_t(n));
        return WriteCodes(out, bytes.data(), bytes.size(), written);
    };
    for (std::span<const int16_t> block; !(block = reader.Next()).empty();) {
        if (stop.Requested())
            return StoppedWriting(adpcmPath);
        if (meter)
            waiting.insert(waiting.end(), block.begin(), block.end());
        else
            waiting.resize(waiting.size() + block.size());
        encoder.Encode(block.data(), block.size(), codes);
        if (!write(false))
            return WriteFailed(adpcmPath);
        samplesRead += block.size();
        if (read)
            read(samplesRead);
    }
    // The loop also ends on an empty block after a read error; Failed tells that apart from the
    // end of the samples.
    if (reader.Failed())
        return ReadFailed(wavPath);
    // Finish gives the codes the search encoder still held back for samples already passed in.
    encoder.Finish(codes);
    if (!write(true))
        return WriteFailed(adpcmPath);
    return TResult::Done();
}

} // namespace

TResult EncodeReference(TSampleReader& reader, std::FILE* out, TAdpcmCodec& codec,
                        const std::string& wavPath, const std::string& adpcmPath,
                        TEncodingMeter* meter, TWrittenStream* written, const TStopToken& stop) {
    // One byte per pair of samples, plus one for a block of odd length.
    uint8_t bytes[TSampleReader::BlockSamples / 2 + 1];
    for (std::span<const int16_t> block; !(block = reader.Next()).empty();) {
        if (stop.Requested())
            return StoppedWriting(adpcmPath);
        std::size_t n = 0;
        for (std::size_t i = 0; i < block.size(); i += 2) {
            const uint8_t low = codec.Encode(block[i]);
            // A last unpaired sample gets a byte of its own with the high nibble 0, and only that
            // sample is metered.
            const uint8_t high = i + 1 < block.size() ? codec.Encode(block[i + 1]) : 0;
            bytes[n++] = static_cast<uint8_t>((high << 4) | low);
            if (meter) {
                meter->Add(block[i], low);
                if (i + 1 < block.size())
                    meter->Add(block[i + 1], high);
            }
        }
        if (!WriteCodes(out, bytes, n, written))
            return WriteFailed(adpcmPath);
    }
    if (reader.Failed())
        return ReadFailed(wavPath);
    return TResult::Done();
}

TResult EncodeWavFile(const std::string& wavPath, const std::string& adpcmPath,
                      TEncoderChoice choice, TEncodingFigures* figures,
                      const TEncodeProgress& progress, TWrittenStream* written,
                      const TStopToken& stop) {
    // Cleared first, so a failure leaves zeroed figures rather than stale ones.
    if (figures)
        *figures = TEncodingFigures{};
    // Refused before anything is written: the finished file would take the source's place.
    if (IsSameFile(wavPath, adpcmPath))
        return TResult::Failed(TFileError::IsTheSource, adpcmPath, "the source file itself",
                               EEXIST);
    TFile in;
    TFileStamp source;
    if (TResult opened = OpenForReading(wavPath, in, source); !opened)
        return opened;
    // The expected sample count for progress, taken from the file size: a 16044-byte file gives
    // (16044 - 44) / 2 = 8000, and a file no longer than the header gives 0.
    const uint64_t total = source.Size > WavHeaderSize ? (source.Size - WavHeaderSize) / 2 : 0;
    TAtomicOutput output(adpcmPath);
    std::FILE* out = nullptr;
    if (TResult created = output.Open(out); !created)
        return created;
    uint8_t header[WavHeaderSize];
    // A short header with no read error is not refused here; an empty or truncated file then just
    // yields no samples.
    if (std::fread(header, 1, WavHeaderSize, in.get()) < WavHeaderSize && std::ferror(in.get()))
        return TResult::FromErrno(TFileError::CannotRead, wavPath, errno != 0 ? errno : EIO);

    TSampleReader reader(in.get());
    TEncodingMeter meter;
    TEncodingMeter* const measuring = figures ? &meter : nullptr;
    TResult encoded;
    if (choice == TEncoderChoice::Search) {
        encoded = EncodeSearch(
            reader, out, wavPath, adpcmPath, measuring,
            [&](uint64_t done) {
                if (progress)
                    progress(std::min(done, total), total);
            },
            written, stop);
    } else {
        TAdpcmCodec codec;
        encoded = EncodeReference(reader, out, codec, wavPath, adpcmPath, measuring, written, stop);
    }
    if (!encoded)
        return encoded;
    // Only a source read whole and unchanged gives a complete output.
    if (TResult settled = CheckReadThrough(in.get(), wavPath, source); !settled)
        return settled;
    // Commit comes last, after every check, so any earlier return leaves the old target untouched.
    if (TResult committed = output.Commit(); !committed)
        return committed;
    if (figures)
        *figures = meter.Figures();
    if (progress)
        progress(total, total);
    return TResult::Done();
}

namespace {

// The decoded WAV file of `size` ADPCM bytes that `read` yields in order, up to `count` a call,
// which replaces `wavPath` only when complete. `stop` is looked at between blocks.
TResult WriteDecodedWav(uint64_t size, const std::function<TResult(uint8_t*, std::size_t&)>& read,
                        const std::string& wavPath, TAdpcmCodec& decoder, const TStopToken& stop) {
    TAtomicOutput output(wavPath);
    std::FILE* wav = nullptr;
    if (TResult created = output.Open(wav); !created)
        return created;
    unsigned char header[WavHeaderSize];
    // The header is written first with the final length, 4 WAV bytes per ADPCM byte, which
    // MaxAdpcmBytesForWav keeps within 32 bits.
    MakeCanonicalWavHeader(header, static_cast<uint32_t>(4 * size));
    if (std::fwrite(header, 1, WavHeaderSize, wav) != WavHeaderSize)
        return WriteFailed(wavPath);
    uint8_t in[AdpcmBlockSize];
    unsigned char out[4 * AdpcmBlockSize];
    for (uint64_t left = size; left > 0;) {
        if (stop.Requested())
            return StoppedWriting(wavPath);
        // `got` goes in as the number of bytes wanted and comes back as the number read; only that
        // many are decoded and subtracted from `left`.
        std::size_t got = std::size_t(std::min<uint64_t>(left, AdpcmBlockSize));
        if (TResult taken = read(in, got); !taken)
            return taken;
        std::size_t n = 0;
        for (std::size_t i = 0; i < got; ++i, n += 4) {
            // Low nibble first, the order in which the codes were packed; each sample is written
            // as a little-endian 16-bit value.
            WriteU16(out + n, static_cast<uint16_t>(decoder.Decode(in[i] & 0x0F)));
            WriteU16(out + n + 2, static_cast<uint16_t>(decoder.Decode(in[i] >> 4)));
        }
        if (std::fwrite(out, 1, n, wav) != n)
            return WriteFailed(wavPath);
        left -= got;
    }
    return output.Commit();
}

} // namespace

TResult DecodeAdpcmFile(const std::string& adpcmPath, const std::string& wavPath,
                        TAdpcmCodec& decoder, uint64_t* bytes, const TStopToken& stop) {
    // Refused before anything is written: the WAV file would take the ADPCM file's place.
    if (IsSameFile(adpcmPath, wavPath))
        return TResult::Failed(TFileError::IsTheSource, wavPath, "the ADPCM file itself", EEXIST);
    // The size read once: the decoder reads that many bytes, no more, and a file that ends
    // sooner fails rather than leave a header that claims more than follows it.
    TFile adpcm;
    uint64_t size = 0;
    if (TResult opened = OpenForReading(adpcmPath, adpcm, &size); !opened)
        return opened;
    if (bytes)
        *bytes = size;
    if (size > MaxAdpcmBytesForWav)
        return TResult::Failed(TFileError::TooLarge, adpcmPath,
                               "more WAV data than a WAV header can describe", EFBIG);
    const auto read = [&](uint8_t* into, std::size_t& count) {
        count = std::fread(into, 1, count, adpcm.get());
        if (count == 0) // a read error, or the file became shorter while it was read
            return TResult::FromErrno(TFileError::CannotRead, adpcmPath,
                                      std::ferror(adpcm.get()) && errno != 0 ? errno : EIO);
        return TResult::Done();
    };
    return WriteDecodedWav(size, read, wavPath, decoder, stop);
}

TResult DecodeAdpcmBytes(std::span<const uint8_t> adpcm, const std::string& wavPath) {
    if (adpcm.size() > MaxAdpcmBytesForWav)
        return TResult::Failed(TFileError::TooLarge, wavPath,
                               "more WAV data than a WAV header can describe", EFBIG);
    const auto read = [&](uint8_t* into, std::size_t& count) {
        // The loop never asks for more than remains, so copy_n stays within the span.
        std::copy_n(adpcm.begin(), count, into);
        adpcm = adpcm.subspan(count);
        return TResult::Done();
    };
    TAdpcmCodec decoder;
    // The size is taken before `read` starts shrinking `adpcm`, and a default stop token is
    // passed.
    return WriteDecodedWav(adpcm.size(), read, wavPath, decoder, TStopToken());
}

TResult DecodeAdpcmFile(const std::string& adpcmPath, const std::string& wavPath, uint64_t* bytes,
                        const TStopToken& stop) {
    TAdpcmCodec decoder;
    // A fresh decoder, so decoding starts from predictor 0 and step index 0.
    return DecodeAdpcmFile(adpcmPath, wavPath, decoder, bytes, stop);
}
