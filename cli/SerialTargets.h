#pragma once

#include <string>
#include <vector>

class THidController;
class THidDevice;
struct THidDeviceInfo;

// How messages name a device: by its serial number where it has one, otherwise by its path.
// Shown with Printable, as the device itself chose the text.
std::string DeviceName(const THidDeviceInfo& info);
// The UTF-8 text with its control characters written as \xHH, so that a device's strings can
// neither break a line of output nor drive the terminal.
std::string Printable(const std::string& text);

// The devices that `load --serial` names. Serial numbers are matched exactly: case, spaces and
// any other character count, nothing is trimmed or folded.
class TSerialTargets {
public:
    // --serial's values split at every comma, each serial once, in the order first given; false
    // when one of them is empty (a device without a serial number cannot be named by it).
    static bool Read(const std::vector<std::string>& values, std::vector<std::string>& serials);

    // The voice device of each serial, in the order given. A serial that no voice device has,
    // or that several have (which of them would be a guess), gets its line on standard error
    // and goes into Unmatched with the reason.
    TSerialTargets(const THidController& controller, const std::vector<std::string>& serials);

    struct TUnmatched {
        std::string Serial;
        std::string Reason;
    };
    std::vector<THidDevice*> Devices;
    std::vector<TUnmatched> Unmatched;
};

// The text split at every comma, empty parts kept.
std::vector<std::string> SplitAtCommas(const std::string& text);
