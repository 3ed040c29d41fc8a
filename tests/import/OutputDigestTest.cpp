// The importer's output, byte for byte, over a table of sources and options: each result's FNV-1a
// digest, and that of its summary line, were taken from the importer that held the whole result
// in memory. Any change to decoding, mixing, resampling, levelling, trimming, the dither or its
// order changes a digest.
//
// The sources are made from integer arithmetic only and written in formats that hold every value
// exactly (PCM, IEEE float, FLAC), so they are the same on every machine. The digests also depend
// on libsoxr, libsndfile and libebur128 rounding as the versions named below do.

#include "AudioTestSupport.h"
#include "import/SoundImport.h"

#include <ebur128.h>
#include <sndfile.h>
#include <soxr.h>

#include <cinttypes>
#include <limits>

namespace audiotest {
namespace {

using SoundDigestTest = AudioFilesTest;

// 64-bit FNV-1a: starts from the standard offset basis, and for each byte XORs it in, then
// multiplies by the FNV prime, wrapping modulo 2^64. With no bytes the result is the offset basis
// itself.
uint64_t Fnv1a(const uint8_t* data, std::size_t size) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 0x100000001b3ull;
    return hash;
}

// Hashes the summary text's bytes as unsigned values, so the digest does not depend on whether
// char is signed.
uint64_t Fnv1a(const std::string& text) {
    return Fnv1a(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// A well-mixed 64-bit value of the frame and channel, for noise that needs no state.
uint64_t Mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// A triangle wave of `period` frames between -amplitude and +amplitude.
int64_t Triangle(int64_t i, int64_t period, int64_t amplitude) {
    const int64_t t = i % period;
    return t < period / 2 ? 4 * amplitude * t / period - amplitude
                          : 3 * amplitude - 4 * amplitude * t / period;
}

// 2^23 = 8388608, the magnitude of a full 24-bit sample; every source is built at this scale.
constexpr int64_t Full = int64_t(1) << 23; // full scale at 24 bits

struct SourceCase {
    const char* Name;
    // A libsndfile container ORed with its sample encoding.
    int Format;
    int Rate;
    int Channels;
    // The whole length, lead and tail included; the frame count is Seconds * Rate, truncated.
    double Seconds;
    double LeadSeconds; // quiet (about -66 dBFS) before the sound
    double TailSeconds; // and after it
    int Shift;          // the sound is 2^-Shift of its normal level
    bool Specials;      // a float source's first channel also holds NaN, infinity, huge values
    float FloatGain;    // a float source's values are multiplied by this
};

// Channel `c` of frame `i` at 24-bit scale: two triangles under a syllable-like envelope and a
// little noise, quiet noise outside the sound, each channel a little different.
int64_t SourceValue(const SourceCase& s, int64_t i, int c) {
    // Lead and end in frames, truncated: wav16_mono_8000 has a lead of 0.3 * 8000 = 2400 and an
    // end of (2.0 - 0.5) * 8000 = 12000.
    const int64_t lead = int64_t(s.LeadSeconds * s.Rate);
    const int64_t end = int64_t((s.Seconds - s.TailSeconds) * s.Rate);
    // The top 24 bits of Mix minus 2^23 give noise from -2^23 to 2^23 - 1; i * 16 + c keeps
    // channels below 16 apart.
    const int64_t noise = int64_t(Mix(uint64_t(i) * 16 + uint64_t(c)) >> 40) - Full;
    if (i < lead || i >= end)
        return noise >> 11;
    // Each channel is 7 frames further on in both triangles and the envelope.
    const int64_t j = i + 7 * c;
    // Triangle gives -400..400, so the envelope runs from 200 to 1000 with a period of a quarter
    // second (2000 frames at 8000 Hz).
    const int64_t envelope = 200 + (Triangle(j, s.Rate / 4, 400) + 400); // 200..1000 per mille
    // A triangle of Rate / 220 frames (36 at 8000 Hz) at 45% of full scale under the envelope,
    // plus one of Rate / 1375 frames (5 at 8000 Hz) at 10%. std::max keeps that period at least 2,
    // so i % period never divides by zero.
    const int64_t voice = Triangle(j, s.Rate / 220, Full * 45 / 100) * envelope / 1000 +
                          Triangle(j, std::max(s.Rate / 1375, 2), Full / 10);
    // Channel c is scaled by (4 - c) / 4: full for channel 0, a quarter for channel 3. The peak is
    // 0.45 + 0.1 of full scale, plus noise shifted right by 6 (within about 2^17), so the value
    // stays inside 24 bits.
    return ((voice * (4 - c) / 4) >> s.Shift) + (noise >> 6);
}

bool IsFloat(int format) {
    // Only float and double subformats are written through sf_writef_float.
    const int sub = format & SF_FORMAT_SUBMASK;
    return sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
}

// Writes the source with values the format holds exactly: 16-bit PCM gets the top 16 of the 24
// bits, 24-bit PCM all of them, float the value over 2^23.
void WriteSource(const std::string& path, const SourceCase& s) {
    SF_INFO info = {};
    info.samplerate = s.Rate;
    info.channels = s.Channels;
    info.format = s.Format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // Written in blocks of up to 4096 interleaved frames, so the buffers stay small even for the
    // 140-second source.
    const int64_t frames = int64_t(s.Seconds * s.Rate);
    const bool pcm16 = (s.Format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
    std::vector<int> ints;
    std::vector<float> floats;
    for (int64_t start = 0; start < frames; start += 4096) {
        const int64_t count = std::min<int64_t>(4096, frames - start);
        ints.clear();
        floats.clear();
        for (int64_t i = start; i < start + count; ++i) {
            for (int c = 0; c < s.Channels; ++c) {
                const int64_t v = SourceValue(s, i, c);
                // sf_writef_int takes 32-bit full scale. For example, v = 0x123456 becomes
                // 0x12340000 for 16-bit files, exact because its low 16 bits are zero, and
                // 0x12345600 for 24-bit files.
                ints.push_back(pcm16 ? int((v >> 8) * 65536) : int(v * 256));
                // v / 2^23 is exact in a float's 24-bit mantissa; a FloatGain of 2.5 pushes the
                // loud source past ±1.
                float f = float(v) / float(Full) * s.FloatGain;
                // In channel 0, frames 500, 3500, ... get NaN; frames 1500, 4500, ... get minus
                // infinity; frames 2500, 5500, ... get 3.0e38.
                if (s.Specials && c == 0 && i % 1000 == 500)
                    f = i % 3000 == 500    ? std::numeric_limits<float>::quiet_NaN()
                        : i % 3000 == 1500 ? -std::numeric_limits<float>::infinity()
                                           : 3.0e38f;
                floats.push_back(f);
            }
        }
        // Both vectors are filled, but only the one matching the format is written.
        const sf_count_t written = IsFloat(s.Format) ? sf_writef_float(file, floats.data(), count)
                                                     : sf_writef_int(file, ints.data(), count);
        // A fatal failure here returns from WriteSource; the caller's ASSERT_NO_FATAL_FAILURE then
        // stops the test.
        ASSERT_EQ(written, count) << sf_strerror(file);
    }
    ASSERT_EQ(sf_close(file), 0);
}

// Fields in SourceCase order: format, rate, channels, seconds, lead, tail, shift, specials, gain.
// flac16_3ch_32000 has no lead or tail, and its trimmed and untrimmed outputs share their byte
// digests below.
const SourceCase Sources[] = {
    {"wav16_mono_8000", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 2.0, 0.3, 0.5, 0, false, 1},
    {"wav16_stereo_44100", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 12.0, 0.7, 1.1, 0, false, 1},
    {"wavex24_stereo_96000", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 96000, 2, 3.0, 0.2, 0.2, 3, false,
     1},
    {"wav_float_mono_22050", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 1, 2.5, 0.4, 0.3, 1, false, 1},
    {"flac16_3ch_32000", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 32000, 3, 2.0, 0.0, 0.0, 0, false, 1},
    {"aiff16_stereo_22050", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 22050, 2, 2.0, 0.3, 0.3, 2, false,
     1},
    {"caf16_4ch_48000", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 48000, 4, 1.5, 0.2, 0.1, 1, false, 1},
    {"aiff24_mono_11025", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 11025, 1, 2.0, 0.5, 0.0, 5, false, 1},
    {"wav_float_loud_48000", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 2.0, 0.25, 0.25, 0, false,
     2.5f},
    {"wav_float_specials_16000", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 16000, 1, 1.5, 0.2, 0.2, 1, true,
     1},
    // Longer than the samples the importer keeps in memory between its passes.
    {"wav16_long_16000", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, 140.0, 1.5, 2.5, 1, false, 1},
    {"wav16_short_16000", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, 0.3, 0.05, 0.05, 2, false, 1},
};

struct OptionCase {
    const char* Name;
    // Handed to ParseLevel, which must accept it.
    const char* Level;
    bool Trim;
};

// Eight options for each of the 12 file sources and the in-memory speech give the 104 rows of
// Expected. In each source, held gives the same output bytes as peak, trimmed or not.
const OptionCase Options[] = {
    {"peak", "peak", false},         {"peak_trim", "peak", true},
    {"loudness", "loudness", false}, {"loudness_trim", "loudness", true},
    {"held", "loudness=-2", false},  {"held_trim", "loudness=-2", true},
    {"off", "off", false},           {"off_trim", "off", true},
};

struct Digest {
    const char* Case; // "source/options"
    uint64_t Bytes;   // of the whole output file
    uint64_t Summary; // of report.Summary()
};

// Made by the importer that held its whole result in memory, with libsoxr 0.1.3, libsndfile
// 1.2.0 and libebur128 1.2.6.
const Digest Expected[] = {
    {"wav16_mono_8000/peak", 0x54765f598f6076bb, 0x2a18d05806759105},
    {"wav16_mono_8000/peak_trim", 0x40cebef82afeea38, 0xbabc7536afb8cee0},
    {"wav16_mono_8000/loudness", 0x96fc063f65ccb759, 0x50b361a074f56843},
    {"wav16_mono_8000/loudness_trim", 0x903a38f2ca4163a6, 0xfd8d196c8413ef63},
    {"wav16_mono_8000/held", 0x54765f598f6076bb, 0x84a50845d29f4736},
    {"wav16_mono_8000/held_trim", 0x40cebef82afeea38, 0xa729322a42f02fb2},
    {"wav16_mono_8000/off", 0x4e9347372df20e85, 0x229c8fefdae0d76e},
    {"wav16_mono_8000/off_trim", 0x65e7689e8615d734, 0x10cd2b968c1450b7},
    {"wav16_stereo_44100/peak", 0x6cd46caf13d36a9e, 0xa91aca6aeb19f9ea},
    {"wav16_stereo_44100/peak_trim", 0x3510297db049f60e, 0x77758aea99f26c85},
    {"wav16_stereo_44100/loudness", 0xda436ec0bd38e6e1, 0x3ffca16eafee0a5b},
    {"wav16_stereo_44100/loudness_trim", 0xb3578186bea5997f, 0x87f0641af7018e57},
    {"wav16_stereo_44100/held", 0x6cd46caf13d36a9e, 0xc4dcf34becac941e},
    {"wav16_stereo_44100/held_trim", 0x3510297db049f60e, 0x2b6789ce22c042fc},
    {"wav16_stereo_44100/off", 0x855fd80b4e7c21dc, 0x43c5b751ffc90c97},
    {"wav16_stereo_44100/off_trim", 0x86d629475acfc017, 0x3a664ad7010841b8},
    {"wavex24_stereo_96000/peak", 0x27594d10e24e467f, 0x7aab2bcf70630c0b},
    {"wavex24_stereo_96000/peak_trim", 0x095d1a95d8b4c39b, 0x9d1da146eb9fd088},
    {"wavex24_stereo_96000/loudness", 0x29fff56b609d9cb3, 0xee367270b4641cca},
    {"wavex24_stereo_96000/loudness_trim", 0xd3af4ba305e3e9e4, 0xf11102f27b146ae2},
    {"wavex24_stereo_96000/held", 0x27594d10e24e467f, 0x8916c16dc6a13484},
    {"wavex24_stereo_96000/held_trim", 0x095d1a95d8b4c39b, 0xd225c3fa23370a81},
    {"wavex24_stereo_96000/off", 0x43bd80f7f575c7e9, 0x1601fc1f5dda3be4},
    {"wavex24_stereo_96000/off_trim", 0x8c91f880373c880b, 0xe37f56612883d1eb},
    {"wav_float_mono_22050/peak", 0x4039dbf84f939fe6, 0x0acf7957397a40e8},
    {"wav_float_mono_22050/peak_trim", 0x870008f8abdb92c6, 0x5d7a238cba136966},
    {"wav_float_mono_22050/loudness", 0xf4c2fc8c9a00c00c, 0xaee5b10e303e57ae},
    {"wav_float_mono_22050/loudness_trim", 0xf0adeedaec959d98, 0x0dbf934f547c4f49},
    {"wav_float_mono_22050/held", 0x4039dbf84f939fe6, 0x1f7632b3b404fa18},
    {"wav_float_mono_22050/held_trim", 0x870008f8abdb92c6, 0x6ac28bbf509d4898},
    {"wav_float_mono_22050/off", 0x0cb0e3286506574e, 0x0fc31fed91848fc2},
    {"wav_float_mono_22050/off_trim", 0xb7a29a1ac27cc271, 0x9f129639bf1537f4},
    {"flac16_3ch_32000/peak", 0xe8b8f58301c314f4, 0x2eef007b3d4e036b},
    {"flac16_3ch_32000/peak_trim", 0xe8b8f58301c314f4, 0x9e2c11e497a8b141},
    {"flac16_3ch_32000/loudness", 0x8ba37582f735e85f, 0xf8fbd63e7bb7fabb},
    {"flac16_3ch_32000/loudness_trim", 0x8ba37582f735e85f, 0x38027494a93fe031},
    {"flac16_3ch_32000/held", 0xe8b8f58301c314f4, 0x1ca1a6fde5897b16},
    {"flac16_3ch_32000/held_trim", 0xe8b8f58301c314f4, 0xe2414bd3b4071e88},
    {"flac16_3ch_32000/off", 0x7eb3ba532443e29f, 0x2c4a68e4380c10ee},
    {"flac16_3ch_32000/off_trim", 0x7eb3ba532443e29f, 0x975e2ec8b2002990},
    {"aiff16_stereo_22050/peak", 0x8e0762da522d37bb, 0x3106296f819acf1d},
    {"aiff16_stereo_22050/peak_trim", 0xbfcd0952c23b1716, 0x6e60f9ea0694fbbc},
    {"aiff16_stereo_22050/loudness", 0x9b4d13ec127aca2d, 0xd995e1fb6cd72e64},
    {"aiff16_stereo_22050/loudness_trim", 0xe3ebb78a260c4c1e, 0x9869bb3f56ac2999},
    {"aiff16_stereo_22050/held", 0x8e0762da522d37bb, 0x7f5df434e9405a08},
    {"aiff16_stereo_22050/held_trim", 0xbfcd0952c23b1716, 0x27f82ab9c284309b},
    {"aiff16_stereo_22050/off", 0x2ed62edc65d9b21f, 0xcabeb229d45f3d2b},
    {"aiff16_stereo_22050/off_trim", 0xa94ed87b4a0a8d31, 0xf875254811fe8c8a},
    {"caf16_4ch_48000/peak", 0xb4af70b3f35f287a, 0x18f56a4b5deb4409},
    {"caf16_4ch_48000/peak_trim", 0xf6d53d475601a81f, 0xb6965bd1b269b73f},
    {"caf16_4ch_48000/loudness", 0xb9919e49778fabbf, 0xa2d67c18306ed2ce},
    {"caf16_4ch_48000/loudness_trim", 0xc3a313bc719fca77, 0x53472d80017d03df},
    {"caf16_4ch_48000/held", 0xb4af70b3f35f287a, 0x3a2f85c751c4b181},
    {"caf16_4ch_48000/held_trim", 0xf6d53d475601a81f, 0x2ee9045691ff2ea1},
    {"caf16_4ch_48000/off", 0x9b876494874027b5, 0xc2848d30547820a3},
    {"caf16_4ch_48000/off_trim", 0xc62d76e6491c81a9, 0x156ccd6dc611556d},
    {"aiff24_mono_11025/peak", 0x70cdc11851c57ef1, 0x794adf4296fc0578},
    {"aiff24_mono_11025/peak_trim", 0xa200694b5eaaa535, 0x1fb4bd104360f254},
    {"aiff24_mono_11025/loudness", 0x907c2184fe0e9a46, 0xfa2ea0f42076de00},
    {"aiff24_mono_11025/loudness_trim", 0xeb07f4c93b082014, 0xc5399116f5d4db36},
    {"aiff24_mono_11025/held", 0x70cdc11851c57ef1, 0x5188377846ae6098},
    {"aiff24_mono_11025/held_trim", 0xa200694b5eaaa535, 0xe0ff53c924b3a03e},
    {"aiff24_mono_11025/off", 0x57e08390ce669938, 0xd4141541befab73b},
    {"aiff24_mono_11025/off_trim", 0x7643d47013d8ec14, 0x73f8b6f431b4f61f},
    {"wav_float_loud_48000/peak", 0xb88d6485f3764431, 0xc463b627312b4fd2},
    {"wav_float_loud_48000/peak_trim", 0x8dced92e47c750f9, 0x22093aefbc0b322d},
    {"wav_float_loud_48000/loudness", 0x45b8f9dec8d00783, 0x6c6a20c7678f1819},
    {"wav_float_loud_48000/loudness_trim", 0x0dd771e8afd4ff0b, 0xafa1a61901b1ee79},
    {"wav_float_loud_48000/held", 0xb88d6485f3764431, 0x53785057b6a396d3},
    {"wav_float_loud_48000/held_trim", 0x8dced92e47c750f9, 0xe437dc5950b9fdd2},
    {"wav_float_loud_48000/off", 0x832fc316397de2f0, 0xc493bc7f01b83de4},
    {"wav_float_loud_48000/off_trim", 0x860b1382e58a9e4b, 0xedceb1a1f93c6123},
    {"wav_float_specials_16000/peak", 0x27bb408bf846e435, 0xde44063362a320a8},
    {"wav_float_specials_16000/peak_trim", 0x135419f8c5ad43bb, 0x9c7653eecb90abb8},
    {"wav_float_specials_16000/loudness", 0x27bb408bf846e435, 0x5c39be23cb743632},
    {"wav_float_specials_16000/loudness_trim", 0x135419f8c5ad43bb, 0x289c1b38b6916fd6},
    {"wav_float_specials_16000/held", 0x27bb408bf846e435, 0xc3d4f73e4c0cc9f7},
    {"wav_float_specials_16000/held_trim", 0x135419f8c5ad43bb, 0xd8f8ba63ce54020f},
    {"wav_float_specials_16000/off", 0x5f1d50cbce01cfa4, 0xb099d82af9899916},
    {"wav_float_specials_16000/off_trim", 0x1eece21cb1ecf067, 0x2710edd2604cc17a},
    {"wav16_long_16000/peak", 0x5f327719a789cd09, 0xb500418fdc8de44c},
    {"wav16_long_16000/peak_trim", 0x3688ffd2de7316b7, 0x7d9990aaa27d323a},
    {"wav16_long_16000/loudness", 0x3e6cd9f53ab5c01d, 0xc72006c61ef2380a},
    {"wav16_long_16000/loudness_trim", 0xbb33833bfcabd2af, 0x9f7db84b92732e1c},
    {"wav16_long_16000/held", 0x5f327719a789cd09, 0xf1137c82a7951a69},
    {"wav16_long_16000/held_trim", 0x3688ffd2de7316b7, 0xfc1e1357c73f61a3},
    {"wav16_long_16000/off", 0x6039d8d292076931, 0xf6bc8a6a3e04f01c},
    {"wav16_long_16000/off_trim", 0xa44de715d4c2c026, 0x8559f7613f27b3d2},
    {"wav16_short_16000/peak", 0x1c7311a496907b90, 0xf8754ec9d235d758},
    {"wav16_short_16000/peak_trim", 0x1c7311a496907b90, 0x57199fadd145b0fe},
    {"wav16_short_16000/loudness", 0x1c7311a496907b90, 0x7e39d4aee2ce9838},
    {"wav16_short_16000/loudness_trim", 0x1c7311a496907b90, 0x78502ef31392bc1a},
    {"wav16_short_16000/held", 0x1c7311a496907b90, 0x7e39d4aee2ce9838},
    {"wav16_short_16000/held_trim", 0x1c7311a496907b90, 0x78502ef31392bc1a},
    {"wav16_short_16000/off", 0x615203466f9cfe82, 0xc1e73ebc2dde3d27},
    {"wav16_short_16000/off_trim", 0x615203466f9cfe82, 0x94bea1c88e68d40d},
    {"speech_22050/peak", 0xaaeeba8c7f6a3f50, 0x27329c44cb0b6caa},
    {"speech_22050/peak_trim", 0xaf1130930b1064e1, 0x6c20f9351c4af945},
    {"speech_22050/loudness", 0xc085b2824fee031f, 0x0cca7f6d8735a549},
    {"speech_22050/loudness_trim", 0x5c3355aff631024a, 0x541cb6c386da7d52},
    {"speech_22050/held", 0xaaeeba8c7f6a3f50, 0x5355159364243891},
    {"speech_22050/held_trim", 0xaf1130930b1064e1, 0x0ac23ad4ec4335fd},
    {"speech_22050/off", 0xd454c21f8f83ddd8, 0xecb6f12868d8b724},
    {"speech_22050/off_trim", 0x5455d04f2352155b, 0x751a7e464f51e7cb},
};

// A linear search by name. It returns null when the table has no row, and ExpectDigests then
// reports the row to add.
const Digest* ExpectedFor(const std::string& name) {
    for (const Digest& digest : Expected)
        if (name == digest.Case)
            return &digest;
    return nullptr;
}

// 0x and 16 zero-padded lowercase hex digits: these 18 characters and the terminator fit in 24.
std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016" PRIx64, value);
    return text;
}

// Compares one result with its pinned digests; the message gives the values found.
void ExpectDigests(const std::string& name, const TImportReport& report,
                   const std::string& target) {
    // An ASSERT here returns only from ExpectDigests, so the caller goes on to the next option and
    // every mismatch is reported.
    ASSERT_TRUE(report.Ok) << name << ": " << report.Error;
    const Bytes bytes = ReadFile(target);
    // The output must be a 44-byte header followed by 2 bytes per sample, that is 16-bit samples.
    ASSERT_EQ(int64_t(bytes.size()), 44 + 2 * report.Samples) << name;
    // Case is left null; only the two digests are compared.
    const Digest found = {nullptr, Fnv1a(bytes.data(), bytes.size()), Fnv1a(report.Summary())};
    const Digest* expected = ExpectedFor(name);
    // Formatted as a row of Expected, so a deliberate change can be pasted into the table.
    const std::string line =
        "{\"" + name + "\", " + Hex(found.Bytes) + ", " + Hex(found.Summary) + "},";
    // A missing row fails with the row to add and the summary.
    ASSERT_NE(expected, nullptr) << "no digest for " << line << "\n" << report.Summary();
    // Compared as hex strings, so a failure prints the digests in the table's form.
    EXPECT_EQ(Hex(found.Bytes), Hex(expected->Bytes)) << line << "\n" << report.Summary();
    EXPECT_EQ(Hex(found.Summary), Hex(expected->Summary)) << line << "\n" << report.Summary();
}

// Runs only with the library versions the digests were made with; others may round otherwise.
bool SameLibraries(std::string& found) {
    // Zeroed, so the version text stays terminated whatever sf_command writes.
    char sndfile[64] = {};
    sf_command(nullptr, SFC_GET_LIB_VERSION, sndfile, sizeof sndfile);
    int major = 0, minor = 0, patch = 0;
    ebur128_get_version(&major, &minor, &patch);
    // The comparison below expects the soxr and libsndfile texts to start with libsoxr- and
    // libsndfile-. found is filled either way, for the skip message.
    found = std::string(soxr_version()) + ", " + sndfile + ", libebur128-" + std::to_string(major) +
            "." + std::to_string(minor) + "." + std::to_string(patch);
    // An exact match only; any other version, newer ones included, skips the digest tests.
    return found == "libsoxr-0.1.3, libsndfile-1.2.0, libebur128-1.2.6";
}

TEST_F(SoundDigestTest, FilesGiveTheSameBytesAsBefore) {
    std::string libraries;
    if (!SameLibraries(libraries))
        GTEST_SKIP() << "digests made with other library versions than " << libraries;
    // Each source is written once, imported with all eight options, then removed.
    for (const SourceCase& s : Sources) {
        const std::string source = Path(s.Name);
        // Stops the test if the source could not be written, instead of importing a partial file.
        ASSERT_NO_FATAL_FAILURE(WriteSource(source, s));
        for (const OptionCase& o : Options) {
            const std::string name = std::string(s.Name) + "/" + o.Name;
            // Prefixes every failure below with source/option.
            SCOPED_TRACE(name);
            TImportOptions options;
            // Each level string must parse; loudness=-2 is the held case.
            ASSERT_TRUE(ParseLevel(o.Level, options));
            options.Trim = o.Trim;
            // Every import writes the same out.wav, which ExpectDigests reads back before the next
            // import overwrites it.
            const std::string target = Path("out.wav");
            ExpectDigests(name, ImportSound(source, target, options), target);
        }
        std::filesystem::remove(source);
    }
}

// Samples made in memory (as speech is) take the same way without dither.
TEST_F(SoundDigestTest, SamplesGiveTheSameBytesAsBefore) {
    std::string libraries;
    if (!SameLibraries(libraries))
        GTEST_SKIP() << "digests made with other library versions than " << libraries;
    // Format 0 is unused because nothing is written to a file; 3 s at 22050 Hz is 66150 samples.
    const SourceCase speech = {"speech_22050", 0, 22050, 1, 3.0, 0.4, 0.6, 1, false, 1};
    std::vector<int16_t> samples;
    for (int64_t i = 0; i < int64_t(speech.Seconds * speech.Rate); ++i)
        samples.push_back(int16_t(SourceValue(speech, i, 0) >> 8));
    for (const OptionCase& o : Options) {
        const std::string name = std::string(speech.Name) + "/" + o.Name;
        SCOPED_TRACE(name);
        TImportOptions options;
        ASSERT_TRUE(ParseLevel(o.Level, options));
        options.Trim = o.Trim;
        const std::string target = Path("out.wav");
        // The same digest checks as for files, under the name speech, with no source file
        // involved.
        ExpectDigests(name, ImportSamples(samples, speech.Rate, "speech", target, options), target);
    }
}

} // namespace
} // namespace audiotest
