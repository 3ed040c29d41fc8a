#include "hid/hidraw/ReportDescriptor.h"

#include <cstddef>

namespace {
constexpr uint8_t LongItemPrefix = 0xFE;
constexpr uint8_t ReportIdTag = 0x84; // global item, tag 8; the low two bits give the data size
} // namespace

// Walks the items (HID 1.11, 6.2.2) rather than searching for the byte, which may also occur
// as an item's data.
bool UsesReportIds(std::span<const uint8_t> descriptor) {
    size_t pos = 0;
    while (pos < descriptor.size()) {
        const uint8_t prefix = descriptor[pos];
        if (prefix == LongItemPrefix) {
            if (pos + 1 >= descriptor.size()) {
                return false;
            }
            pos += 3 + size_t(descriptor[pos + 1]); // prefix, data size, tag, data
            continue;
        }
        if ((prefix & 0xFC) == ReportIdTag) {
            return true;
        }
        constexpr size_t DataSize[] = {0, 1, 2, 4};
        pos += 1 + DataSize[prefix & 0x03];
    }
    return false;
}
