#pragma once

#include "hid/HidBackend.h"

#include <string>
#include <vector>

struct hid_device_info;

// A string from hidapi (wide characters, possibly null) as UTF-8; null gives an empty one, and a
// character that is none (a lone surrogate, past U+10FFFF) becomes U+FFFD.
std::string WideToUtf8(const wchar_t* text);

// The interfaces of a hidapi enumeration in its order, each once: hidapi repeats an interface,
// under the same path, for every top-level usage of its report descriptor. Entries without a
// device node are left out, since they can be neither opened nor told apart.
std::vector<THidDeviceInfo> DeviceInfosFrom(const hid_device_info* list);
