#include "cli/SerialTargets.h"

#include "cli/DeviceOptions.h"

#include "hid/qt/QtHidController.h"

#include <cstdio>

QString DeviceName(const THidDeviceInfo& info) {
    return Printable(DeviceText(info.SerialNumber.empty() ? info.Path : info.SerialNumber));
}

QString Printable(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

bool TSerialTargets::Read(const QStringList& values, QStringList& serials) {
    for (const QString& value : values) {
        for (const QString& serial : value.split(QLatin1Char(','))) {
            if (serial.isEmpty())
                return false;
            if (!serials.contains(serial))
                serials += serial;
        }
    }
    return true;
}

TSerialTargets::TSerialTargets(const TQtHidController& controller, const QStringList& serials) {
    for (const QString& serial : serials) {
        std::vector<THidDevice*> found;
        for (THidDevice* device : controller.Devices()) {
            if (TDeviceOptions::IsVoiceDevice(*device) &&
                DeviceText(device->Info().SerialNumber) == serial)
                found.push_back(device);
        }
        if (found.size() == 1) {
            Devices.push_back(found.front());
            continue;
        }
        const QString shown = Printable(serial);
        QString line;
        if (found.empty()) {
            line = QStringLiteral("orvane-cli: no voice device with serial %1\n").arg(shown);
            Unmatched.push_back({serial, QStringLiteral("no voice device with this serial")});
        } else {
            QStringList paths;
            for (const THidDevice* device : found)
                paths += DeviceText(device->Info().Path);
            line = QStringLiteral("orvane-cli: %1 voice devices have serial %2 (%3); choose one "
                                  "with --device\n")
                       .arg(QString::number(found.size()), shown, paths.join(QStringLiteral(", ")));
            Unmatched.push_back({serial, QStringLiteral("several voice devices have this serial")});
        }
        std::fputs(line.toLocal8Bit().constData(), stderr);
    }
}
