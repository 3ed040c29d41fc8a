#include "hid/hidraw/ReportDescriptor.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
struct TDescriptorCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    bool ReportIds;
};

// A vendor-defined device with one 64-byte input and one 64-byte output report.
const std::vector<uint8_t> Plain = {
    0x06, 0x00, 0xFF,       // Usage Page (vendor)
    0x09, 0x01,             // Usage
    0xA1, 0x01,             // Collection (application)
    0x15, 0x00,             // Logical Minimum 0
    0x26, 0xFF, 0x00,       // Logical Maximum 255
    0x75, 0x08,             // Report Size 8
    0x95, 0x40,             // Report Count 64
    0x09, 0x01, 0x81, 0x02, // Usage, Input
    0x09, 0x01, 0x91, 0x02, // Usage, Output
    0xC0,                   // End Collection
};

std::vector<uint8_t> With(std::vector<uint8_t> head, const std::vector<uint8_t>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

void PrintTo(const TDescriptorCase& c, std::ostream* os) {
    *os << c.Name;
}

class ReportDescriptorTest : public ::testing::TestWithParam<TDescriptorCase> {};

TEST_P(ReportDescriptorTest, TellsWhetherReportsAreNumbered) {
    EXPECT_EQ(UsesReportIds(GetParam().Bytes), GetParam().ReportIds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportDescriptorTest,
    ::testing::Values(
        TDescriptorCase{"Empty", {}, false}, TDescriptorCase{"NoIds", Plain, false},
        TDescriptorCase{"IdInFront", With({0x85, 0x01}, Plain), true},
        TDescriptorCase{"IdAfterCollections", With(Plain, {0x85, 0x02, 0x09, 0x01, 0x81, 0x02}),
                        true},
        // 0x85 as the data of other items is no report ID.
        TDescriptorCase{"IdByteAsOneByteData", {0x09, 0x85, 0x81, 0x02}, false},
        TDescriptorCase{"IdByteAsTwoByteData", {0x06, 0x85, 0x85, 0x81, 0x02}, false},
        TDescriptorCase{"IdByteAsFourByteData", {0x27, 0x85, 0x85, 0x85, 0x85}, false},
        TDescriptorCase{"IdByteInsideLongItem", {0xFE, 0x02, 0x10, 0x85, 0x01, 0x09, 0x01}, false},
        TDescriptorCase{"IdAfterLongItem", {0xFE, 0x01, 0x10, 0x00, 0x85, 0x03}, true},
        TDescriptorCase{"TruncatedLongItem", {0x09, 0x01, 0xFE}, false},
        TDescriptorCase{"TruncatedData", {0x26, 0x85}, false}),
    [](const ::testing::TestParamInfo<TDescriptorCase>& info) { return info.param.Name; });
} // namespace
