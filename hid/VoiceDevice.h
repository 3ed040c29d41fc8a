#pragma once

#include <cstdint>

// The HID attributes that make a device a voice device.
inline constexpr uint16_t VoiceVendorID = 0x04B4;
inline constexpr uint16_t VoiceProductID = 0xF234;

inline constexpr bool IsVoiceDevice(uint16_t vendorID, uint16_t productID) {
    return vendorID == VoiceVendorID && productID == VoiceProductID;
}
