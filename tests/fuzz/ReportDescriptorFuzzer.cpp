// The hidraw backend's report descriptor reader on any bytes a device may describe itself with.
#include "hid/hidraw/ReportDescriptor.h"
#include "tests/fuzz/FuzzSupport.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> descriptor(data, size);
    const bool uses = UsesReportIds(descriptor);
    // A Report ID item needs its prefix byte somewhere.
    if (uses) {
        FUZZ_CHECK(std::any_of(data, data + size, [](uint8_t b) { return (b & 0xFC) == 0x84; }));
    }
    // The items are walked from the front, so bytes added behind an ID never hide it.
    if (size > 0) {
        const size_t cut = data[0] % (size + 1);
        if (UsesReportIds(descriptor.first(cut))) {
            FUZZ_CHECK(uses);
        }
    }
    return 0;
}
