#pragma once

#include <array>
#include <cstdint>

#include "protocol/VoiceDevice.h"

// A vendor-defined device with one 64-byte input report and one 64-byte output report and no
// report IDs, as the voice device describes itself.
inline constexpr auto VoiceReportDescriptor = std::to_array<uint8_t>({
    0x06, 0x00, 0xFF, // Usage Page (Vendor Defined 0xFF00)
    0x09, 0x01,       // Usage (0x01)
    0xA1, 0x01,       // Collection (Application)
    0x15, 0x00,       //   Logical Minimum (0)
    0x26, 0xFF, 0x00, //   Logical Maximum (255)
    0x75, 0x08,       //   Report Size (8 bits)
    0x95, 0x40,       //   Report Count (64)
    0x09, 0x02,       //   Usage (0x02)
    0x81, 0x02,       //   Input (Data, Variable, Absolute)
    0x09, 0x03,       //   Usage (0x03)
    0x91, 0x02,       //   Output (Data, Variable, Absolute)
    0xC0,             // End Collection
});
