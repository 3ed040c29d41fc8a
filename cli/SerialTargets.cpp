/*
 * Provides helpers for the commands that pick devices by serial. Printable escapes control
 * characters and non-UTF-8 bytes so that serials and paths can be shown on a terminal.
 * SplitAtCommas and TSerialTargets::Read turn repeated, comma-separated values into a list of
 * serials without duplicates. The constructor then matches each serial against the controller's
 * voice devices. A serial that matches exactly one device becomes a target. Any other serial goes
 * into Unmatched with its reason, and a line is printed about it on standard error.
 */
#include "cli/SerialTargets.h"

#include "hid/HidController.h"
#include "protocol/VoiceDevice.h"

#include <algorithm>
#include <cstdio>

namespace {

// The code point of the UTF-8 sequence at `at` and its length; a byte that starts no valid
// sequence counts alone.
char32_t DecodeAt(const std::string& text, size_t at, size_t& length) {
    const auto byte = uint8_t(text[at]);
    // The length comes from the lead byte alone. For example, 0xC3 gives 2, while a stray
    // continuation byte (0x80–0xBF) gives 1.
    length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    // A sequence cut short by the end of the text falls back to a single byte.
    if (length == 1 || at + length > text.size())
        return (length = 1, byte);
    // 0x7F >> length keeps the lead byte's payload bits. For "é", C3 A9 gives (0x03 << 6) | 0x29 =
    // 0xE9.
    char32_t code = byte & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const auto next = uint8_t(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return (length = 1, byte);
        code = (code << 6) | (next & 0x3F);
    }
    return code;
}

} // namespace

std::string DeviceName(const THidDeviceInfo& info) {
    // The serial number is used when there is one, and the device path otherwise.
    return Printable(info.SerialNumber.empty() ? info.Path : info.SerialNumber);
}

std::string Printable(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        size_t length = 1;
        const char32_t code = DecodeAt(text, at, length);
        // The C0 and C1 controls, DEL, and a byte that is no UTF-8 (some terminals take 0x9b
        // alone for a control).
        if ((length == 1 && code >= 0x80) ||
            (length <= 2 && (code < 0x20 || (code >= 0x7F && code < 0xA0)))) {
            // A single byte of 0x80 or more is not valid UTF-8 and gets escaped. So does a code
            // point below 0x20 or from 0x7F to 0x9F. The escape shows the code point, so C2 9B
            // becomes "\x9b".
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", unsigned(code));
            shown += escaped;
        } else {
            // Everything else is copied as its original bytes.
            shown.append(text, at, length);
        }
        at += length;
    }
    return shown;
}

std::vector<std::string> SplitAtCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Every comma ends a part, so "a,,b" gives "a", "" and "b", while an empty text gives one
    // empty part.
    for (size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
        parts.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

bool TSerialTargets::Read(const std::vector<std::string>& values,
                          std::vector<std::string>& serials) {
    for (const std::string& value : values) {
        for (const std::string& serial : SplitAtCommas(value)) {
            // An empty part, as in "a," or "", makes Read fail. Serials taken before it stay in
            // the list.
            if (serial.empty())
                return false;
            // Repeats are dropped and the first order is kept.
            if (std::find(serials.begin(), serials.end(), serial) == serials.end())
                serials.push_back(serial);
        }
    }
    return true;
}

TSerialTargets::TSerialTargets(const THidController& controller,
                               const std::vector<std::string>& serials) {
    for (const std::string& serial : serials) {
        std::vector<THidDevice*> found;
        // Every device is checked, and a device counts only when it has the voice-device IDs and
        // its serial matches exactly.
        for (THidDevice* device : controller.Devices()) {
            if (IsVoiceDevice(device->VendorID(), device->ProductID()) &&
                device->Info().SerialNumber == serial)
                found.push_back(device);
        }
        // Only a single match becomes a target. No match and several matches both end up in
        // Unmatched.
        if (found.size() == 1) {
            Devices.push_back(found.front());
            continue;
        }
        const std::string shown = Printable(serial);
        std::string line;
        if (found.empty()) {
            line = "orvane-cli: no voice device with serial " + shown + "\n";
            Unmatched.push_back({serial, "no voice device with this serial"});
        } else {
            std::string paths;
            for (const THidDevice* device : found)
                paths += (paths.empty() ? "" : ", ") + device->Info().Path;
            line = "orvane-cli: " + std::to_string(found.size()) + " voice devices have serial " +
                   shown + " (" + paths + "); choose one with --device\n";
            Unmatched.push_back({serial, "several voice devices have this serial"});
        }
        // One line is written for each serial that was not resolved.
        std::fputs(line.c_str(), stderr);
    }
}
