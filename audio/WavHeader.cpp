/*
 * Builds and checks the canonical 44-byte PCM WAV header: MakeCanonicalWavHeader writes the fixed
 * 8000 Hz 16-bit mono layout, ParseWavHeader reads the fields at fixed offsets and collects every
 * fault rather than stopping at the first, ReadWavHeader adds the file open, and WavCheckLines
 * turns the result into text lines. A rate or sample-format fault still leaves fields worth
 * showing, so the lines list the values and then a fault message; any other fault gives only its
 * message.
 */
#include "audio/WavHeader.h"

#include "audio/FileSystem.h"
#include "audio/LittleEndian.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// These are faults of a header that is otherwise well formed: the values read are real, only not
// what the converter takes.
bool IsValueFault(TWavFault fault) {
    return fault == TWavFault::SampleRate || fault == TWavFault::SampleFormat;
}

// Header fields are printed as the signed 32-bit numbers they are stored as.
std::string AsSigned(uint32_t value) {
    return std::to_string(static_cast<int32_t>(value));
}

} // namespace

bool TWavHeaderInfo::HasValues() const {
    return std::all_of(Faults.begin(), Faults.end(), IsValueFault);
}

void MakeCanonicalWavHeader(unsigned char (&header)[WavHeaderSize], uint32_t dataLength) {
    std::memcpy(header, "RIFF", 4);
    // The RIFF length counts everything after its own eight bytes, 36 header bytes plus the data,
    // so 16000 data bytes give 16036.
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

TWavHeaderInfo ParseWavHeader(std::span<const uint8_t> bytes) {
    // Zero-filled so that a file shorter than 44 bytes reads as zeros past its end, and its
    // missing identifiers then show as faults.
    unsigned char header[WavHeaderSize] = {};
    if (!bytes.empty()) // an empty span may hold no pointer at all
        std::memcpy(header, bytes.data(), std::min(bytes.size(), WavHeaderSize));

    TWavHeaderInfo info;
    info.RiffLength = ReadU32(header + 4);
    info.FormatTag = ReadU16(header + 20);
    info.Channels = ReadU16(header + 22);
    info.SamplesPerSecond = ReadU32(header + 24);
    info.BytesPerSecond = ReadU32(header + 28);
    info.BlockAlign = ReadU16(header + 32);
    info.BitsPerSample = ReadU16(header + 34);
    info.DataLength = ReadU32(header + 40);

    const auto fault = [&info](bool found, TWavFault what) {
        if (found) {
            info.Faults.push_back(what);
        }
    };
    fault(std::memcmp(header, "RIFF", 4) != 0, TWavFault::NoRiff);
    fault(std::memcmp(header + 8, "WAVE", 4) != 0, TWavFault::NoWave);
    fault(std::memcmp(header + 12, "fmt ", 4) != 0, TWavFault::NoFmt);
    fault(std::memcmp(header + 36, "data", 4) != 0, TWavFault::NoData);
    fault(info.FormatTag != 1, TWavFault::NotPcm);
    // The sum is compared as 32 bits, the width the field is stored in; a 16000-byte data chunk
    // needs a RIFF length of 16036.
    fault(static_cast<uint32_t>(info.DataLength + 36) != info.RiffLength, TWavFault::SliceLength);
    fault(info.SamplesPerSecond != 8000, TWavFault::SampleRate);
    // The converter takes every two bytes as one mono sample: anything else would be noise.
    fault(info.Channels != 1 || info.BitsPerSample != 16, TWavFault::SampleFormat);
    return info;
}

TWavHeaderInfo ReadWavHeader(const char* path) {
    TFile file;
    // A null path becomes the same CantOpen fault as a file that does not open, with the reason
    // kept as OpenProblem.
    const TResult opened = path ? OpenForReading(path, file)
                                : TResult::Failed(TFileError::CannotRead, "", "no file named");
    if (!opened) {
        TWavHeaderInfo info;
        info.OpenProblem = opened.Reason;
        info.Faults.push_back(TWavFault::CantOpen);
        return info;
    }
    uint8_t header[WavHeaderSize] = {};
    // A short read passes only the bytes got; ParseWavHeader fills the rest with zeros.
    const std::size_t got = std::fread(header, 1, WavHeaderSize, file.get());
    return ParseWavHeader(std::span<const uint8_t>(header, got));
}

std::string WavFaultText(TWavFault fault) {
    switch (fault) {
    case TWavFault::CantOpen:
        return "Can't open selected file";
    case TWavFault::NoRiff:
        return "Error: No RIFF identifier detected";
    case TWavFault::NoWave:
        return "Error: No CHUNK identifier detected";
    case TWavFault::NoFmt:
        return "Error: No FMT identifier detected";
    case TWavFault::NoData:
        return "Error: No DATA identifier detected";
    case TWavFault::NotPcm:
        return "Error: No samples presented";
    case TWavFault::SliceLength:
        return "Error: Incorrect slice length";
    case TWavFault::SampleRate:
        return "Error: Samples rate must 8000";
    case TWavFault::SampleFormat:
        return "Error: Samples must be 16-bit mono";
    }
    // Reached only for a value outside the enumerators, which gives an empty line.
    return {};
}

std::vector<std::string> WavHeaderValues(const TWavHeaderInfo& info) {
    return {
        "Type: " + std::to_string(info.FormatTag),
        "Channels: " + std::to_string(info.Channels),
        "Bits: " + std::to_string(info.BitsPerSample),
        "Samples per second: " + AsSigned(info.SamplesPerSecond),
        "Bytes per second: " + AsSigned(info.BytesPerSecond),
        "Aligned: " + std::to_string(info.BlockAlign),
        "RIFF lenght: " + AsSigned(info.RiffLength),
        "Data length: " + AsSigned(info.DataLength),
    };
}

std::vector<std::string> WavCheckLines(const TWavHeaderInfo& info) {
    // HasValues is true for an empty fault list too, so a passing header also shows its values.
    if (!info.HasValues()) {
        return {WavFaultText(info.Fault())};
    }
    std::vector<std::string> lines = WavHeaderValues(info);
    if (!info.Passed()) {
        lines.emplace_back();
        lines.push_back(WavFaultText(info.Fault()));
    }
    return lines;
}
