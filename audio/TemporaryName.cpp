#include "audio/TemporaryName.h"

#include <atomic>
#include <random>

namespace {

std::string Base36(unsigned long value) {
    std::string digits;
    do {
        digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36]);
        value /= 36;
    } while (value != 0);
    return digits;
}

bool StartsCharacter(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

// The units of the character of `bytes` bytes that starts with `lead`: four UTF-8 bytes are a
// surrogate pair in UTF-16, any shorter character one unit.
std::size_t UnitsOf(char lead, std::size_t bytes, TNameUnits units) {
    if (units == TNameUnits::Bytes)
        return bytes;
    return static_cast<unsigned char>(lead) >= 0xF0 ? 2 : 1;
}

// The bytes of `name` that fit in `room` units, ending before a character that does not.
std::size_t FittingBytes(const std::string& name, std::size_t room, TNameUnits units) {
    std::size_t used = 0;
    for (std::size_t start = 0; start < name.size();) {
        std::size_t end = start + 1;
        while (end < name.size() && !StartsCharacter(name[end]))
            ++end;
        used += UnitsOf(name[start], end - start, units);
        if (used > room)
            return start;
        start = end;
    }
    return name.size();
}

} // namespace

std::string TemporaryFileName(const std::string& name, unsigned long process, std::size_t limit,
                              TNameUnits units) {
    static std::atomic<unsigned long> counter{0};
    static thread_local std::mt19937 random{std::random_device{}()};
    // Appended piece by piece: GCC's -Wrestrict misreads a long chain of operator+ here.
    std::string tag = ".";
    tag += Base36(process);
    tag += '-';
    tag += Base36(counter++);
    tag += '-';
    // Four digits always, so that the tag's length, and with it where a long name is cut,
    // does not depend on the draw.
    const std::string draw = Base36(random() % 1679616);
    tag.append(4 - draw.size(), '0');
    tag += draw;
    tag += ".tmp";
    // The dot and the tag are ASCII: one unit a byte however names are measured.
    const std::size_t fixed = 1 + tag.size();
    const std::size_t room = limit > fixed ? limit - fixed : 0;
    std::string temporary = ".";
    temporary.append(name, 0, FittingBytes(name, room, units));
    temporary += tag;
    return temporary;
}
