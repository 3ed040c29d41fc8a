/*
 * Converts text between UTF-8 and UTF-16 for the wide Windows API, and turns a system error code
 * into one readable line. Both conversions call the system twice, first with no buffer to learn
 * the size and then to fill a buffer of exactly that size. SystemReason reuses Utf8FromWide on the
 * message the system allocates.
 */
#include "audio/WindowsText.h"

#include <windows.h>

#include <cstddef>

std::string Utf8FromWide(const wchar_t* text, int length) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    // A failed size query returns 0, which leaves the result empty rather than making a
    // negative-sized string.
    std::string out(std::size_t(size > 0 ? size : 0), '\0');
    if (size > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    // With length -1 the system counts and writes the terminating zero too, so it is dropped here.
    if (length < 0 && !out.empty() && out.back() == '\0')
        out.pop_back();
    return out;
}

bool WideFromUtf8(const std::string& utf8, std::wstring& wide) {
    wide.clear();
    // Empty input succeeds with an empty result; the conversion call cannot report a size of 0 as
    // success.
    if (utf8.empty())
        return true;
    const int length = int(utf8.size());
    const int size =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
    if (size <= 0)
        return false;
    wide.resize(std::size_t(size));
    // The second pass must write exactly the units the first pass measured.
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(),
                                 size) == size;
}

std::string SystemReason(unsigned long error) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string reason = length > 0 ? Utf8FromWide(buffer, int(length)) : std::string();
    ::LocalFree(buffer);
    // E.g. "The system cannot find the file specified.\r\n" loses its trailing "\r\n" and full
    // stop.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    if (reason.empty())
        reason = "system error " + std::to_string(error);
    return reason;
}
