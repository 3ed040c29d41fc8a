#pragma once

// The system's words for the failures the file tests provoke, as the code under test reports
// them: strerror's on POSIX; on Windows FormatMessage's for the system's error, as one line
// without its full stop. Windows tells a missing file from a missing folder on the way.

#include <cerrno>
#include <cstring>
#include <string>
#ifdef _WIN32
#include <windows.h>
#endif

#ifdef _WIN32
inline std::string WindowsReason(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string reason;
    if (length > 0) {
        const int size =
            ::WideCharToMultiByte(CP_UTF8, 0, buffer, int(length), nullptr, 0, nullptr, nullptr);
        reason.resize(std::size_t(size));
        ::WideCharToMultiByte(CP_UTF8, 0, buffer, int(length), reason.data(), size, nullptr,
                              nullptr);
    }
    ::LocalFree(buffer);
    while (!reason.empty() && std::strchr("\r\n .", reason.back()) != nullptr)
        reason.pop_back();
    return reason;
}
#endif

// A name that is not there, in a folder that is.
inline std::string MissingFileReason() {
#ifdef _WIN32
    return WindowsReason(ERROR_FILE_NOT_FOUND);
#else
    return std::strerror(ENOENT);
#endif
}

// A name in a folder that is not there.
inline std::string MissingFolderReason() {
#ifdef _WIN32
    return WindowsReason(ERROR_PATH_NOT_FOUND);
#else
    return std::strerror(ENOENT);
#endif
}
