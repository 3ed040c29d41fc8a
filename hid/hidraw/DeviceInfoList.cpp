/*
 * Turns a hidapi enumeration into the device list the backends share. The linked list is walked in
 * order, and entries without a node path or with a path already seen are dropped. Each wide string
 * is converted to UTF-8 one character at a time through AppendUtf8.
 */
#include "hid/hidraw/DeviceInfoList.h"

#include "hid/HidLog.h"

#include <cstdint>
#include <unordered_set>

#include <hidapi.h>

namespace {

void AppendUtf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        c = 0xFFFD;
    }
    // Encodes one code point in one to four bytes, chosen by its range; U+00E9, say, is below
    // 0x800 and gives 0xC3 0xA9.
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

// hidapi's hidraw backend fills its strings with one wchar_t per character (UTF-32 on Linux).
std::string WideToUtf8(const wchar_t* text) {
    std::string utf8;
    if (text == nullptr) {
        return utf8;
    }
    // A negative wchar_t becomes a value above 0x10FFFF through uint32_t and so ends as U+FFFD.
    for (const wchar_t* c = text; *c != L'\0'; ++c) {
        AppendUtf8(utf8, char32_t(uint32_t(*c)));
    }
    return utf8;
}

std::vector<THidDeviceInfo> DeviceInfosFrom(const hid_device_info* list) {
    std::vector<THidDeviceInfo> devices;
    std::unordered_set<std::string> seen;
    for (const hid_device_info* entry = list; entry != nullptr; entry = entry->next) {
        if (entry->path == nullptr || entry->path[0] == '\0') {
            HidLog(THidLogTopic::Hidraw, THidLogLevel::Debug,
                   "skipping an interface without a device node");
            continue;
        }
        const std::string path = entry->path;
        // The first entry for a path wins; its repeats are skipped without a log line.
        if (!seen.insert(path).second) {
            continue;
        }
        devices.push_back(THidDeviceInfo{
            path, entry->vendor_id, entry->product_id, WideToUtf8(entry->manufacturer_string),
            WideToUtf8(entry->product_string), WideToUtf8(entry->serial_number)});
    }
    return devices;
}
