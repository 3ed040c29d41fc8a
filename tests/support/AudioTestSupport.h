#pragma once

// Small helpers for the audio tests: a temporary folder per test, whole-file I/O, canonical WAV
// headers built field by field, and the open-descriptor count used to prove files are closed.

#include "LiteralImaCodec.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#endif

namespace audiotest {

using Bytes = std::vector<uint8_t>;

inline void PutU16(Bytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void PutU32(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void PutTag(Bytes& out, const std::string& tag) {
    out.insert(out.end(), tag.begin(), tag.end());
}

inline void PutSamples(Bytes& out, const std::vector<int16_t>& samples) {
    for (int16_t s : samples)
        PutU16(out, static_cast<uint16_t>(s));
}

// The fields of the canonical 44-byte header; the defaults describe 1000 bytes of 16-bit mono
// samples at 8000 per second.
struct WavHeader {
    std::string Riff = "RIFF";
    uint32_t RiffLength = 1036;
    std::string Wave = "WAVE";
    std::string Fmt = "fmt ";
    uint32_t FmtLength = 16;
    uint32_t Format = 1;
    uint32_t Channels = 1;
    uint32_t SamplesPerSecond = 8000;
    uint32_t BytesPerSecond = 16000;
    uint32_t BlockAlign = 2;
    uint32_t BitsPerSample = 16;
    std::string Data = "data";
    uint32_t DataLength = 1000;

    Bytes ToBytes() const {
        Bytes out;
        PutTag(out, Riff);
        PutU32(out, RiffLength);
        PutTag(out, Wave);
        PutTag(out, Fmt);
        PutU32(out, FmtLength);
        PutU16(out, Format);
        PutU16(out, Channels);
        PutU32(out, SamplesPerSecond);
        PutU32(out, BytesPerSecond);
        PutU16(out, BlockAlign);
        PutU16(out, BitsPerSample);
        PutTag(out, Data);
        PutU32(out, DataLength);
        return out;
    }
};

// A canonical 16-bit mono 8000 Hz WAV file holding `data` after its header.
inline Bytes WavFile(const Bytes& data) {
    WavHeader header;
    header.DataLength = static_cast<uint32_t>(data.size());
    header.RiffLength = header.DataLength + 36;
    Bytes out = header.ToBytes();
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The ADPCM file for `data` (the bytes after the header), worked out in one piece
// with the literal codec: every two bytes one sample, a third trailing byte unused, a lone
// trailing byte the low byte of a sample whose high byte is 0; two codes a byte, low first.
inline Bytes ReferenceAdpcm(const Bytes& data) {
    std::vector<int16_t> samples;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2)
        samples.push_back(static_cast<int16_t>(data[i] | (data[i + 1] << 8)));
    if (data.size() % 4 == 1)
        samples.push_back(data.back());
    LiteralImaCodec codec;
    Bytes out;
    for (std::size_t i = 0; i < samples.size(); i += 2) {
        const uint8_t low = codec.Encode(samples[i]);
        const uint8_t high = i + 1 < samples.size() ? codec.Encode(samples[i + 1]) : 0;
        out.push_back(static_cast<uint8_t>(low | (high << 4)));
    }
    return out;
}

// The samples that an ADPCM file decodes to, with the literal codec, low nibble first.
inline std::vector<int16_t> ReferenceDecode(const Bytes& adpcm) {
    LiteralImaCodec codec;
    std::vector<int16_t> samples;
    for (uint8_t b : adpcm) {
        samples.push_back(codec.Decode(b & 0x0F));
        samples.push_back(codec.Decode(b >> 4));
    }
    return samples;
}

inline Bytes RandomBytes(std::size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(count);
    for (uint8_t& b : out)
        b = static_cast<uint8_t>(rng());
    return out;
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    std::FILE* f = OpenUtf8(path, "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!bytes.empty()) { // fwrite wants a buffer, and an empty vector may have none
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    ASSERT_EQ(std::fclose(f), 0);
}

inline Bytes ReadFile(const std::string& path) {
    Bytes bytes;
    std::FILE* f = OpenUtf8(path, "rb");
    if (!f)
        return bytes;
    for (int c; (c = std::fgetc(f)) != EOF;)
        bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return bytes;
}

#ifdef _WIN32
// Windows has no list of a process's open files to count: a file still held open is one that
// does not open without sharing. The names of those under `folder`.
inline std::vector<std::string> FilesHeldOpen(const std::string& folder) {
    std::vector<std::string> held;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(FromUtf8(folder), error)) {
        if (!entry.is_regular_file())
            continue;
        const HANDLE handle = ::CreateFileW(entry.path().c_str(), GENERIC_READ, 0, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle);
        else if (::GetLastError() == ERROR_SHARING_VIOLATION)
            held.push_back(Utf8Path(entry.path().filename()));
    }
    return held;
}
#else
inline int OpenDescriptorCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}
#endif

// A fresh folder per test, removed with everything in it afterwards.
class AudioFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = MakeUniqueFolder(Utf8Path(std::filesystem::temp_directory_path() / "orvane-audio-"));
        ASSERT_FALSE(Dir.empty());
#ifndef _WIN32
        DescriptorsAtStart = OpenDescriptorCount();
#endif
    }
    void TearDown() override {
#ifdef _WIN32
        EXPECT_EQ(FilesHeldOpen(Dir), std::vector<std::string>{}) << "a file was left open";
#else
        EXPECT_EQ(OpenDescriptorCount(), DescriptorsAtStart) << "a file was left open";
#endif
        std::error_code ignored;
        std::filesystem::remove_all(FromUtf8(Dir), ignored);
    }
    std::string Path(const std::string& name) const {
        return Dir + "/" + name;
    }

    std::string Dir;
    int DescriptorsAtStart = 0;
};

} // namespace audiotest
