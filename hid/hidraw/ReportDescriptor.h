#pragma once

#include <cstdint>
#include <span>

// Whether a HID report descriptor declares report IDs. With them every report starts with its
// ID; without them hidraw hands out input reports with no ID byte in front.
bool UsesReportIds(std::span<const uint8_t> descriptor);
