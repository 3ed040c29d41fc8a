/*
 * Checks how hidapi's enumeration results become THidDeviceInfo values: WideToUtf8 turns hidapi's
 * wide strings into UTF-8, and DeviceInfosFrom walks a linked hid_device_info list. TEnumeration
 * builds such a list from TEntry rows and owns every node and string, so the list's pointers stay
 * valid for as long as it lives. The list cases show that DeviceInfosFrom keeps each device path
 * once, in first-seen order, and skips entries whose path is null or empty.
 */
#include "hid/hidraw/DeviceInfoList.h"

#include <gtest/gtest.h>

#include <hidapi.h>

#include <deque>
#include <string>

namespace {
struct TEntry {
    const char* Path; // null for an interface without a device node
    uint16_t VendorID;
    uint16_t ProductID;
    const wchar_t* Manufacturer; // null where hidapi has none
    const wchar_t* Product;
    const wchar_t* Serial;
};

// A hidapi enumeration list made of the given entries, in order.
class TEnumeration {
public:
    // emplace_back() value-initializes each node, so every field left unset is zero and the last
    // node's next is null, which ends the list.
    explicit TEnumeration(const std::vector<TEntry>& entries) {
        for (const TEntry& entry : entries) {
            hid_device_info& info = FInfos.emplace_back();
            info.path = Keep(entry.Path);
            info.vendor_id = entry.VendorID;
            info.product_id = entry.ProductID;
            info.manufacturer_string = Keep(entry.Manufacturer);
            info.product_string = Keep(entry.Product);
            info.serial_number = Keep(entry.Serial);
            if (FInfos.size() > 1) {
                FInfos[FInfos.size() - 2].next = &info;
            }
        }
    }
    // An empty enumeration gives null, the same input EmptyListGivesNothing passes directly.
    const hid_device_info* List() const { return FInfos.empty() ? nullptr : &FInfos.front(); }

private:
    // A copy is stored in a deque, whose elements never move when it grows, so data() stays valid;
    // null passes through as null.
    char* Keep(const char* text) {
        return text != nullptr ? FNarrow.emplace_back(text).data() : nullptr;
    }
    wchar_t* Keep(const wchar_t* text) {
        return text != nullptr ? FWide.emplace_back(text).data() : nullptr;
    }

    std::deque<hid_device_info> FInfos; // a deque keeps the addresses the list links
    // FNarrow and FWide own the texts that the nodes point at.
    std::deque<std::string> FNarrow;
    std::deque<std::wstring> FWide;
};

// Null set means nullptr is passed and Text is ignored.
struct TWideCase {
    std::wstring Text;
    bool Null;
    std::string Expected;
};

// gtest prints each case by its expected text.
void PrintTo(const TWideCase& c, std::ostream* os) {
    *os << c.Expected;
}

class WideToUtf8Test : public ::testing::TestWithParam<TWideCase> {};

TEST_P(WideToUtf8Test, Converts) {
    EXPECT_EQ(WideToUtf8(GetParam().Null ? nullptr : GetParam().Text.c_str()), GetParam().Expected);
}

// A null pointer and an empty string both give an empty result; the two invalid values give the
// same three-byte sequence in place of the character.
INSTANTIATE_TEST_SUITE_P(
    Cases, WideToUtf8Test,
    ::testing::Values(TWideCase{L"", true, ""}, TWideCase{L"", false, ""},
                      TWideCase{L"Voice device", false, "Voice device"},
                      // Two bytes and three bytes a character.
                      TWideCase{L"Gr\u00fc\u00dfe \u8a9e", false,
                                "Gr\xC3\xBC\xC3\x9F"
                                "e \xE8\xAA\x9E"},
                      // Beyond the basic plane: one wchar_t, four bytes.
                      TWideCase{L"\U0001F3A4", false, "\xF0\x9F\x8E\xA4"},
                      // No character: a lone surrogate, a value past U+10FFFF.
                      TWideCase{std::wstring{L'a', wchar_t(0xD800), L'b'}, false,
                                "a\xEF\xBF\xBD"
                                "b"},
                      TWideCase{std::wstring{wchar_t(0x110000)}, false, "\xEF\xBF\xBD"}));

TEST(DeviceInfosFromTest, EmptyListGivesNothing) {
    EXPECT_TRUE(DeviceInfosFrom(nullptr).empty());
}

TEST(DeviceInfosFromTest, CopiesEveryFieldInOrder) {
    const TEnumeration enumeration({
        {"/dev/hidraw3", 0x04B4, 0xF234, L"Maker", L"Voice", L"SN-1"},
        {"/dev/hidraw0", 0x046D, 0xC52B, nullptr, L"Receiver", nullptr},
    });
    const std::vector<THidDeviceInfo> devices = DeviceInfosFrom(enumeration.List());
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].Path, "/dev/hidraw3");
    EXPECT_EQ(devices[0].VendorID, 0x04B4);
    EXPECT_EQ(devices[0].ProductID, 0xF234);
    EXPECT_EQ(devices[0].Manufacturer, "Maker");
    EXPECT_EQ(devices[0].Product, "Voice");
    EXPECT_EQ(devices[0].SerialNumber, "SN-1");
    EXPECT_EQ(devices[1].Path, "/dev/hidraw0");
    EXPECT_EQ(devices[1].VendorID, 0x046D);
    EXPECT_EQ(devices[1].ProductID, 0xC52B);
    EXPECT_TRUE(devices[1].Manufacturer.empty());
    EXPECT_EQ(devices[1].Product, "Receiver");
    EXPECT_TRUE(devices[1].SerialNumber.empty());
}

// Name becomes the test's name through the generator below; Paths are the expected paths, in
// order.
struct TListCase {
    const char* Name;
    std::vector<TEntry> Entries;
    std::vector<std::string> Paths;
};

void PrintTo(const TListCase& c, std::ostream* os) {
    *os << c.Name;
}

class DeviceInfosFromListTest : public ::testing::TestWithParam<TListCase> {};

TEST_P(DeviceInfosFromListTest, KeepsEachNodeOnceInOrder) {
    const TEnumeration enumeration(GetParam().Entries);
    std::vector<std::string> paths;
    for (const THidDeviceInfo& device : DeviceInfosFrom(enumeration.List())) {
        paths.push_back(device.Path);
    }
    EXPECT_EQ(paths, GetParam().Paths);
}

// Duplicates are dropped even when other entries come between them; null and empty paths are
// skipped; two paths of one vendor and product are both kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceInfosFromListTest,
    ::testing::Values(
        // A keyboard with a second top-level collection is listed twice by hidapi.
        TListCase{"RepeatedUsage",
                  {{"/dev/hidraw1", 1, 1, nullptr, L"Keys", nullptr},
                   {"/dev/hidraw1", 1, 1, nullptr, L"Keys", nullptr},
                   {"/dev/hidraw2", 2, 2, nullptr, nullptr, nullptr}},
                  {"/dev/hidraw1", "/dev/hidraw2"}},
        TListCase{"RepeatAfterOthers",
                  {{"/dev/hidraw5", 1, 1, nullptr, nullptr, nullptr},
                   {"/dev/hidraw2", 2, 2, nullptr, nullptr, nullptr},
                   {"/dev/hidraw5", 1, 1, nullptr, nullptr, nullptr}},
                  {"/dev/hidraw5", "/dev/hidraw2"}},
        TListCase{"NoNode",
                  {{nullptr, 1, 1, nullptr, nullptr, nullptr},
                   {"", 1, 1, nullptr, nullptr, nullptr},
                   {"/dev/hidraw0", 2, 2, nullptr, nullptr, nullptr}},
                  {"/dev/hidraw0"}},
        TListCase{"TwoInterfacesOfOneDevice",
                  {{"/dev/hidraw7", 0x04B4, 0xF234, nullptr, nullptr, nullptr},
                   {"/dev/hidraw8", 0x04B4, 0xF234, nullptr, nullptr, nullptr}},
                  {"/dev/hidraw7", "/dev/hidraw8"}}),
    [](const ::testing::TestParamInfo<TListCase>& info) { return info.param.Name; });
} // namespace
