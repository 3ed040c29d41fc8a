#pragma once

#include <string>

// UTF-8 and the wide API, and the system's reasons: shared by the units of the Windows build that
// call the system (the file system, the HID backend), so that every failure reads the same way.

// UTF-8 of `length` UTF-16 units (-1: up to the terminating zero, which is not kept).
std::string Utf8FromWide(const wchar_t* text, int length);
// The text for the wide API; false, with the system's error set, when it is no valid UTF-8.
bool WideFromUtf8(const std::string& utf8, std::wstring& wide);
// The system's message for `error` (a GetLastError value), as one line without its full stop,
// so that it reads in a sentence as strerror's do ("The system cannot find the file specified").
std::string SystemReason(unsigned long error);
