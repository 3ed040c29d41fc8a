#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class TQtHidController;
class THidDevice;
struct THidDeviceInfo;

// A device's text (UTF-8) for the messages.
inline QString DeviceText(const std::string& text) {
    return QString::fromStdString(text);
}

// How messages name a device: by its serial number where it has one, otherwise by its path.
// Shown with Printable, as the device itself chose the text.
QString DeviceName(const THidDeviceInfo& info);
// The text with its control characters written as \xHH, so that a device's strings can neither
// break a line of output nor drive the terminal.
QString Printable(const QString& text);

// The devices that `load --serial` names. Serial numbers are matched exactly: case, spaces and
// any other character count, nothing is trimmed or folded.
class TSerialTargets {
public:
    // --serial's values split at every comma, each serial once, in the order first given; false
    // when one of them is empty (a device without a serial number cannot be named by it).
    static bool Read(const QStringList& values, QStringList& serials);

    // The voice device of each serial, in the order given. A serial that no voice device has,
    // or that several have (which of them would be a guess), gets its line on standard error
    // and goes into Unmatched with the reason.
    TSerialTargets(const TQtHidController& controller, const QStringList& serials);

    struct TUnmatched {
        QString Serial;
        QString Reason;
    };
    std::vector<THidDevice*> Devices;
    std::vector<TUnmatched> Unmatched;
};
