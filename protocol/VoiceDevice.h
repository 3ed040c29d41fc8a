#pragma once

#include <cstddef>
#include <cstdint>

// The voice device as the host sees it: its IDs, its reports and the length that heads a stream.

inline constexpr uint16_t VoiceVendorID = 0x04B4;
inline constexpr uint16_t VoiceProductID = 0xF234;

inline constexpr bool IsVoiceDevice(uint16_t vendorID, uint16_t productID) {
    return vendorID == VoiceVendorID && productID == VoiceProductID;
}

// One output report: the report ID (0, the device has no IDs) and a 64-byte payload.
inline constexpr size_t VoiceReportPayload = 64;
inline constexpr size_t VoiceReportSize = 1 + VoiceReportPayload;

// The 4-byte little-endian length that heads every stream.
inline constexpr size_t StreamLengthSize = 4;
// The most data one stream carries: with its length it fills exactly 8192 payloads.
inline constexpr uint32_t MaxStreamLength = 8192 * VoiceReportPayload - StreamLengthSize;
static_assert(MaxStreamLength == 524284);

inline constexpr void EncodeStreamLength(uint32_t length, uint8_t* out) {
    for (size_t i = 0; i < StreamLengthSize; ++i) {
        out[i] = uint8_t(length >> (8 * i));
    }
}

inline constexpr uint32_t DecodeStreamLength(const uint8_t* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}
