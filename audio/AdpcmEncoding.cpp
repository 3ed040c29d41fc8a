#include "audio/AdpcmEncoding.h"

#include "audio/AdpcmCodec.h"
#include "audio/AtomicOutput.h"
#include "audio/SearchEncoder.h"
#include "audio/SourceFile.h"
#include "audio/WavHandler.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>

namespace {

constexpr std::size_t WavHeaderSize = 44;
constexpr std::size_t InputBlockSize = 4096; // a multiple of 4, as the reference reads

double Snr(double signal, double error) {
    if (error == 0)
        return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(signal / error);
}

// Adds up the figures sample by sample: the stream's codes through a decoder, and the reference
// encoder's codes through another.
class TFiguresMeter {
public:
    void Add(int16_t sample, uint8_t code) {
        const double x = sample;
        const double played = FDecoder.Decode(code);
        const double referencePlayed = FReference.Decode(FReference.Encode(sample));
        FFigures.Samples++;
        FFigures.SignalEnergy += x * x;
        FFigures.Error += (x - played) * (x - played);
        FFigures.ReferenceError += (x - referencePlayed) * (x - referencePlayed);
    }
    const TEncodingFigures& Figures() const { return FFigures; }

private:
    TAdpcmCodec FDecoder;
    TAdpcmCodec FReference; // encodes and decodes the same samples, as the reference would
    TEncodingFigures FFigures;
};

// Reads the samples after the header block by block, as TWavHandler::Wav2Adpcm takes them: a
// lone last byte is a sample of that value, a third byte after the last whole sample is not
// used. False on a read error.
template <typename Sink> bool ReadSamples(std::FILE* file, Sink&& sink) {
    unsigned char in[InputBlockSize];
    int16_t samples[InputBlockSize / 2];
    for (;;) {
        const std::size_t n = std::fread(in, 1, InputBlockSize, file);
        if (n == 0)
            return !std::ferror(file);
        std::size_t count = 0;
        std::size_t i = 0;
        for (; i + 2 <= n; i += 2)
            samples[count++] = static_cast<int16_t>(in[i] | (in[i + 1] << 8));
        if (n - i == 1 && n % 4 == 1)
            samples[count++] = static_cast<int16_t>(in[i]);
        if (!sink(samples, count))
            return false;
    }
}

bool SkipHeader(std::FILE* file) {
    unsigned char header[WavHeaderSize];
    [[maybe_unused]] const std::size_t got = std::fread(header, 1, WavHeaderSize, file);
    return true;
}

// The search encoder's file: codes packed as they are decided.
bool SearchEncodeFile(std::FILE* in, std::FILE* out, TEncodingFigures* figures) {
    TSearchEncoder encoder;
    TFiguresMeter meter;
    std::deque<int16_t> waiting; // samples whose codes are not decided yet
    std::vector<uint8_t> codes;
    std::vector<unsigned char> bytes;
    bool ok = true;
    const auto write = [&](bool last) {
        std::size_t n = 0;
        bytes.clear();
        for (; n + 2 <= codes.size(); n += 2)
            bytes.push_back(static_cast<unsigned char>(codes[n] | (codes[n + 1] << 4)));
        if (last && n < codes.size())
            bytes.push_back(codes[n++]);
        for (std::size_t k = 0; k < n; ++k) {
            if (figures)
                meter.Add(waiting.front(), codes[k]);
            waiting.pop_front();
        }
        codes.erase(codes.begin(), codes.begin() + std::ptrdiff_t(n));
        return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    };
    ok = ReadSamples(in, [&](const int16_t* samples, std::size_t count) {
        waiting.insert(waiting.end(), samples, samples + count);
        encoder.Encode(samples, count, codes);
        return write(false);
    });
    if (ok) {
        encoder.Finish(codes);
        ok = write(true);
    }
    if (figures)
        *figures = meter.Figures();
    return ok;
}

} // namespace

double TEncodingFigures::SnrDb() const {
    return Snr(SignalEnergy, Error);
}

double TEncodingFigures::ReferenceSnrDb() const {
    return Snr(SignalEnergy, ReferenceError);
}

double TEncodingFigures::GainDb() const {
    if (Error == ReferenceError)
        return 0;
    return SnrDb() - ReferenceSnrDb();
}

std::vector<uint8_t> EncodeSamples(const int16_t* samples, std::size_t count,
                                   TEncoderChoice choice) {
    std::vector<uint8_t> codes;
    codes.reserve(count);
    if (choice == TEncoderChoice::Search) {
        TSearchEncoder encoder;
        encoder.Encode(samples, count, codes);
        encoder.Finish(codes);
    } else {
        TAdpcmCodec codec;
        for (std::size_t i = 0; i < count; ++i)
            codes.push_back(codec.Encode(samples[i]));
    }
    std::vector<uint8_t> stream((count + 1) / 2);
    for (std::size_t i = 0; i < count; ++i)
        stream[i / 2] |= static_cast<uint8_t>(codes[i] << (i % 2 ? 4 : 0));
    return stream;
}

std::vector<int16_t> DecodeStream(const std::vector<uint8_t>& stream) {
    TAdpcmCodec codec;
    std::vector<int16_t> played(stream.size() * 2);
    codec.DecodeBlock(stream.data(), stream.size(), played.data());
    return played;
}

TEncodingFigures MeasureEncoding(const int16_t* samples, std::size_t count,
                                 const std::vector<uint8_t>& stream) {
    TFiguresMeter meter;
    for (std::size_t i = 0; i < count && i / 2 < stream.size(); ++i)
        meter.Add(samples[i], static_cast<uint8_t>(stream[i / 2] >> (i % 2 ? 4 : 0)));
    return meter.Figures();
}

bool EncodeWavFile(const char* wavPath, const char* adpcmPath, TEncoderChoice choice,
                   TEncodingFigures* figures) {
    if (figures)
        *figures = TEncodingFigures{};
    if (choice == TEncoderChoice::Reference) {
        bool ok = TWavHandler(wavPath, adpcmPath).Wav2Adpcm();
        if (ok && figures) {
            std::FILE* in = OpenSourceFile(wavPath);
            std::FILE* adpcm = OpenSourceFile(adpcmPath);
            TFiguresMeter meter;
            ok = in && adpcm && SkipHeader(in) &&
                 ReadSamples(in, [&](const int16_t* samples, std::size_t count) {
                     unsigned char bytes[InputBlockSize / 4];
                     const std::size_t want = (count + 1) / 2;
                     if (std::fread(bytes, 1, want, adpcm) != want)
                         return false;
                     for (std::size_t i = 0; i < count; ++i)
                         meter.Add(samples[i], static_cast<uint8_t>(bytes[i / 2] >> (i % 2 * 4)));
                     return true;
                 });
            *figures = meter.Figures();
            if (in)
                std::fclose(in);
            if (adpcm)
                std::fclose(adpcm);
        }
        return ok;
    }

    // As the reference does: the output replaces its target only when complete, and never when
    // it is the source itself.
    if (adpcmPath == nullptr || IsSameFile(wavPath, adpcmPath)) {
        errno = adpcmPath ? EEXIST : EINVAL;
        return false;
    }
    std::FILE* in = OpenSourceFile(wavPath);
    if (in == nullptr)
        return false;
    TAtomicOutput output(adpcmPath);
    std::FILE* out = output.Open();
    const bool ok = out && SkipHeader(in) && SearchEncodeFile(in, out, figures) && output.Commit();
    const int code = errno;
    std::fclose(in);
    errno = code;
    return ok;
}
