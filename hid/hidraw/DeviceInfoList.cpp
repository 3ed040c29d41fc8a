#include "hid/hidraw/DeviceInfoList.h"

#include "hid/hidraw/HidrawLog.h"

#include <QFile>
#include <QSet>

#include <hidapi.h>

QString WideToQString(const wchar_t* text) {
    return text != nullptr ? QString::fromWCharArray(text) : QString();
}

std::vector<THidDeviceInfo> DeviceInfosFrom(const hid_device_info* list) {
    std::vector<THidDeviceInfo> devices;
    QSet<QString> seen;
    for (const hid_device_info* entry = list; entry != nullptr; entry = entry->next) {
        if (entry->path == nullptr || entry->path[0] == '\0') {
            qCDebug(lcHidraw) << "skipping an interface without a device node";
            continue;
        }
        const QString path = QFile::decodeName(entry->path);
        if (seen.contains(path)) {
            continue;
        }
        seen.insert(path);
        devices.push_back(THidDeviceInfo{
            path, entry->vendor_id, entry->product_id, WideToQString(entry->manufacturer_string),
            WideToQString(entry->product_string), WideToQString(entry->serial_number)});
    }
    return devices;
}
