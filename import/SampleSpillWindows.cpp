/*
 * Implements the spill on Windows through a raw handle. Samples beyond MemorySamples are staged in
 * FPending and written with positioned WriteFile calls. Read copies from memory, flushes, then
 * reads with positioned ReadFile calls. Failures carry the system's reason, with a full disk
 * mapped to ENOSPC and every other error to EIO.
 */
#include "import/SampleSpill.h"

#include "audio/TemporaryName.h"
#include "audio/WindowsText.h"

// Windows has no unnamed files: the spill is a named file beside the output, which the system
// deletes when its one handle closes, however the process ends. Nobody else may open it.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t PendingLimit = 16384; // samples written to the file at once

// The folder part of a path, kept with its trailing separator, so C:\out\a.wav gives C:\out\. A
// bare name with no separator gives ".".
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return ".";
    return path.substr(0, slash + 1);
}

TResult Failure(TFileError error, const std::string& target) {
    // The code is taken once and used both for the reason text and to choose between ENOSPC and
    // EIO.
    const DWORD code = ::GetLastError();
    return TResult::Failed(error, target, SystemReason(code),
                           code == ERROR_DISK_FULL ? ENOSPC : EIO);
}

// Splits a 64-bit offset into the two 32-bit halves OVERLAPPED holds; 0x100000010 gives Offset
// 0x10 and OffsetHigh 1. Passing it makes each read and write go to that offset rather than to the
// handle's file pointer.
OVERLAPPED At(uint64_t offset) {
    OVERLAPPED at = {};
    at.Offset = DWORD(offset & 0xffffffffu);
    at.OffsetHigh = DWORD(offset >> 32);
    return at;
}

} // namespace

TSampleSpill::~TSampleSpill() {
    if (FFile)
        ::CloseHandle(static_cast<HANDLE>(FFile));
}

TResult TSampleSpill::OpenFile() {
    std::string folder = FFolder.empty() ? FolderOf(FTarget) : FFolder;
    // A folder given by the caller may lack the separator FolderOf keeps, so one is added before
    // the name is appended.
    if (folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    const std::string name =
        folder + TemporaryFileName("orvane-import",
                                   static_cast<unsigned long>(::GetCurrentProcessId()), 255,
                                   TNameUnits::Utf16);
    std::wstring wide;
    if (!WideFromUtf8(name, wide))
        return Failure(TFileError::CannotWrite, FTarget);
    // Share mode 0 keeps every other opener out. CREATE_NEW fails rather than reuse an existing
    // file of that name. FILE_FLAG_DELETE_ON_CLOSE removes the file when this handle closes.
    const HANDLE file = ::CreateFileW(
        wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Failure(TFileError::CannotWrite, FTarget);
    // FFile stays unset on any failure above, so the next Append that overflows memory tries to
    // open the file again.
    FFile = file;
    FPending.reserve(PendingLimit);
    return TResult::Done();
}

TResult TSampleSpill::Append(const float* samples, std::size_t count) {
    if (FMemory.size() < MemorySamples) {
        if (FMemory.capacity() == 0)
            FMemory.reserve(MemorySamples); // pages are touched only as they fill
        const std::size_t take = std::min(count, MemorySamples - FMemory.size());
        FMemory.insert(FMemory.end(), samples, samples + take);
        samples += take;
        count -= take;
        FCount += int64_t(take);
    }
    if (count > 0 && !FFile) {
        if (TResult opened = OpenFile(); !opened)
            return opened;
    }
    while (count > 0) {
        const std::size_t take = std::min(count, PendingLimit - FPending.size());
        FPending.insert(FPending.end(), samples, samples + take);
        samples += take;
        count -= take;
        FCount += int64_t(take);
        if (FPending.size() == PendingLimit) {
            if (TResult flushed = Flush(); !flushed)
                return flushed;
        }
    }
    return TResult::Done();
}

TResult TSampleSpill::Flush() {
    const char* data = reinterpret_cast<const char*>(FPending.data());
    std::size_t left = FPending.size() * sizeof(float);
    uint64_t offset = uint64_t(FWritten) * sizeof(float);
    while (left > 0) {
        OVERLAPPED at = At(offset);
        DWORD done = 0;
        // Each call writes at most 1 GiB, which fits a DWORD. The loop goes on from wherever a
        // short write stopped.
        const DWORD chunk = DWORD(std::min<std::size_t>(left, 1u << 30));
        if (!::WriteFile(static_cast<HANDLE>(FFile), data, chunk, &done, &at))
            return Failure(TFileError::CannotWrite, FTarget);
        data += done;
        left -= done;
        offset += done;
    }
    FWritten += int64_t(FPending.size());
    FPending.clear();
    return TResult::Done();
}

TResult TSampleSpill::Read(int64_t from, float* samples, std::size_t count) {
    if (from < 0 || from + int64_t(count) > FCount)
        return TResult::Failed(TFileError::CannotRead, FTarget, "read past the samples kept");
    const int64_t inMemory = int64_t(FMemory.size());
    if (from < inMemory) {
        const std::size_t take = std::size_t(std::min(int64_t(count), inMemory - from));
        std::memcpy(samples, FMemory.data() + from, take * sizeof(float));
        samples += take;
        count -= take;
        from += int64_t(take);
    }
    if (count == 0)
        return TResult::Done();
    // Pending samples are written first, so the file holds every sample past memory before any of
    // it is read.
    if (!FPending.empty()) {
        if (TResult flushed = Flush(); !flushed)
            return flushed;
    }
    char* data = reinterpret_cast<char*>(samples);
    std::size_t left = count * sizeof(float);
    uint64_t offset = uint64_t(from - inMemory) * sizeof(float);
    while (left > 0) {
        OVERLAPPED at = At(offset);
        DWORD done = 0;
        const DWORD chunk = DWORD(std::min<std::size_t>(left, 1u << 30));
        if (!::ReadFile(static_cast<HANDLE>(FFile), data, chunk, &done, &at))
            return Failure(TFileError::CannotRead, FTarget);
        // A read that returns no bytes while some are still wanted is treated as an early end;
        // without this check the loop would never finish.
        if (done == 0)
            return TResult::Failed(TFileError::CannotRead, FTarget,
                                   "the spilled samples ended early", EIO);
        data += done;
        left -= done;
        offset += done;
    }
    return TResult::Done();
}
