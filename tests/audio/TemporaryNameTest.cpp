// The temporary name beside an output, on POSIX (bytes) and Windows (UTF-16 units) alike.

#include "audio/TemporaryName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// `first`, then `piece` `times` over. Appended in place: GCC's -Wrestrict misreads
// "literal" + std::string at -O3.
std::string Repeat(const std::string& piece, int times, const std::string& first = {}) {
    std::string out = first;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// A name's length as the file system measures it.
std::size_t Units(const std::string& name, TNameUnits units) {
    if (units == TNameUnits::Bytes)
        return name.size();
    std::size_t n = 0;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80)
            n += byte >= 0xF0 ? 2 : 1;
    }
    return n;
}

// The target's name (or the start of it) sits between the leading dot and the tag, cut at a
// character's start and no shorter than the limit needs; two names for one target differ.
TEST(TemporaryNameTest, TheTargetsNameIsCutToFitTheLimit) {
    const std::string e = "\xC3\xA9";            // one UTF-16 unit, two bytes
    const std::string clef = "\xF0\x9D\x84\x9E"; // a surrogate pair, four bytes
    const struct {
        std::string Name;
        TNameUnits Units;
        std::size_t Limit;
        bool Cut;
    } cases[] = {
        {"voice.adpcm", TNameUnits::Bytes, 255, false},
        {"voice.adpcm", TNameUnits::Utf16, 255, false},
        {std::string(255, 'a'), TNameUnits::Bytes, 255, true},
        {std::string(255, 'a'), TNameUnits::Utf16, 255, true},
        // 254 bytes, 127 units: cut in bytes, whole in UTF-16 units.
        {Repeat(e, 127), TNameUnits::Bytes, 255, true},
        {Repeat(e, 127), TNameUnits::Utf16, 255, false},
        {Repeat(e, 127, "x"), TNameUnits::Bytes, 255, true},
        // Four bytes and two units a character: a cut never splits one, nor a surrogate pair.
        {Repeat(clef, 63), TNameUnits::Bytes, 255, true},
        {Repeat(clef, 120), TNameUnits::Utf16, 255, true},
        {Repeat(clef, 120, "y"), TNameUnits::Utf16, 255, true},
        {std::string(100, 'b'), TNameUnits::Bytes, 64, true},
        // A folder that takes next to nothing: the tag alone, never a longer name.
        {"z", TNameUnits::Bytes, 5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name.size());
        SCOPED_TRACE(c.Units == TNameUnits::Bytes ? "bytes" : "UTF-16 units");
        const std::string first = TemporaryFileName(c.Name, 4242, c.Limit, c.Units);
        const std::string second = TemporaryFileName(c.Name, 4242, c.Limit, c.Units);
        EXPECT_NE(first, second);
        ASSERT_EQ(first.front(), '.');
        ASSERT_GE(first.size(), 5u);
        EXPECT_EQ(first.substr(first.size() - 4), ".tmp");
        const std::size_t tag = first.find(".39u-"); // 4242 in base 36
        ASSERT_NE(tag, std::string::npos) << first;
        const std::string kept = first.substr(1, tag - 1);
        EXPECT_EQ(c.Name.compare(0, kept.size(), kept), 0) << "the start of the target's name";
        EXPECT_EQ(kept.size() < c.Name.size(), c.Cut);
        if (c.Limit > first.size() - kept.size()) {
            EXPECT_LE(Units(first, c.Units), c.Limit);
            if (kept.size() < c.Name.size()) {
                // The next character would not have fitted, nor split one.
                const unsigned char next = static_cast<unsigned char>(c.Name[kept.size()]);
                EXPECT_NE(next & 0xC0, 0x80);
                std::size_t length = 1;
                while (kept.size() + length < c.Name.size() &&
                       (static_cast<unsigned char>(c.Name[kept.size() + length]) & 0xC0) == 0x80)
                    ++length;
                EXPECT_GT(Units(first, c.Units) +
                              Units(c.Name.substr(kept.size(), length), c.Units),
                          c.Limit);
            }
        } else {
            EXPECT_TRUE(kept.empty());
        }
    }
}

} // namespace
