#include "protocol/ReportDescriptor.h"

#include <gtest/gtest.h>

// The kernel's limit, where its headers are at hand (not in the browser's build).
#if __has_include(<linux/hid.h>)
#include <linux/hid.h>
#endif

namespace {

// What a HID parser makes of the descriptor: the sizes of its reports and the items that
// would change how the kernel frames them.
struct TParsed {
    unsigned InputBits = 0;
    unsigned OutputBits = 0;
    unsigned FeatureBits = 0;
    uint32_t UsagePage = 0;
    bool HasReportID = false;
    int Depth = 0;
    bool Balanced = true;
    bool Truncated = false;
};

TParsed Parse(const uint8_t* data, size_t size) {
    TParsed parsed;
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    size_t i = 0;
    while (i < size) {
        const uint8_t prefix = data[i];
        const size_t length = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (i + 1 + length > size) {
            parsed.Truncated = true;
            break;
        }
        uint32_t value = 0;
        for (size_t b = 0; b < length; ++b) {
            value |= uint32_t(data[i + 1 + b]) << (8 * b);
        }
        switch (prefix & 0xFC) {
        case 0x04: // Usage Page
            parsed.UsagePage = value;
            break;
        case 0x74: // Report Size
            reportSize = value;
            break;
        case 0x94: // Report Count
            reportCount = value;
            break;
        case 0x84: // Report ID
            parsed.HasReportID = true;
            break;
        case 0x80: // Input
            parsed.InputBits += reportSize * reportCount;
            break;
        case 0x90: // Output
            parsed.OutputBits += reportSize * reportCount;
            break;
        case 0xB0: // Feature
            parsed.FeatureBits += reportSize * reportCount;
            break;
        case 0xA0: // Collection
            ++parsed.Depth;
            break;
        case 0xC0: // End Collection
            if (--parsed.Depth < 0) {
                parsed.Balanced = false;
            }
            break;
        default:
            break;
        }
        i += 1 + length;
    }
    return parsed;
}

TEST(ReportDescriptor, DescribesOne64ByteInputAndOutputReportWithoutIDs) {
    const TParsed parsed = Parse(VoiceReportDescriptor.data(), VoiceReportDescriptor.size());
    EXPECT_FALSE(parsed.Truncated);
    EXPECT_EQ(parsed.InputBits, 64u * 8);
    EXPECT_EQ(parsed.OutputBits, 64u * 8);
    EXPECT_EQ(parsed.FeatureBits, 0u);
    EXPECT_FALSE(parsed.HasReportID);
    EXPECT_EQ(parsed.Depth, 0);
    EXPECT_TRUE(parsed.Balanced);
}

TEST(ReportDescriptor, IsVendorDefinedAndFitsTheKernelsLimit) {
    const TParsed parsed = Parse(VoiceReportDescriptor.data(), VoiceReportDescriptor.size());
    EXPECT_GE(parsed.UsagePage, 0xFF00u);
    EXPECT_LE(parsed.UsagePage, 0xFFFFu);
#ifdef HID_MAX_DESCRIPTOR_SIZE
    EXPECT_LE(VoiceReportDescriptor.size(), size_t(HID_MAX_DESCRIPTOR_SIZE));
#endif
}

TEST(ReportDescriptor, ParserSeesReportIDsAndSizes) {
    // Keeps the parser above honest: a descriptor with an ID and a 2-byte feature report.
    const uint8_t numbered[] = {0x06, 0x00, 0xFF, 0xA1, 0x01, 0x85, 0x02, 0x75,
                                0x08, 0x95, 0x02, 0xB1, 0x02, 0xC0, 0xC0};
    const TParsed parsed = Parse(numbered, sizeof numbered);
    EXPECT_TRUE(parsed.HasReportID);
    EXPECT_EQ(parsed.FeatureBits, 16u);
    EXPECT_FALSE(parsed.Balanced);
}

} // namespace
