#include "audio/FileSystem.h"
#include "audio/WindowsText.h"

#include "audio/TemporaryName.h"

// The same contract as FileSystem.cpp, through the wide API: paths are UTF-8 and are widened for
// each call, so that names in any script open whatever the ANSI code page is. Reasons are the
// system's messages (FormatMessageW) and Code the errno value closest to the system's error, as
// the callers compare with errno values (EEXIST) alone.
//
// Where Windows differs, and why:
// - A path that is no UTF-8 names nothing (Windows names are UTF-16) and is refused.
// - The same file is the same volume and file ID (FILE_ID_INFO), not device and inode; names
//   that differ in letter case only are one file where the file system says so.
// - Windows replaces no file that is open elsewhere, even for reading, nor (Wine aside) a
//   read-only one: the
//   commit fails with the system's reason and the earlier file stays whole.
// - There are no mode bits: a new or replacing file gets the folder's inherited permissions, and
//   a replaced file's attributes do not carry over.
// - Through a symbolic link the file it names is replaced; a dangling link is replaced itself.
// - MOVEFILE_WRITE_THROUGH makes the rename last; there is no folder to sync as on POSIX.
// - A name's limit is the volume's, in UTF-16 units rather than bytes: a temporary name is cut
//   to that.
// - Paths longer than MAX_PATH fail with the system's reason unless the program is long-path
//   aware.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <string>
#include <tuple>
#include <utility>

namespace {

// The errno value that C callers would see for the system's error.
int ErrnoFor(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_NO_UNICODE_TRANSLATION:
        return EILSEQ;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    default:
        return EIO;
    }
}

TResult SystemFailure(TFileError error, const std::string& path, DWORD code) {
    errno = ErrnoFor(code);
    return TResult::Failed(error, path, SystemReason(code), errno);
}

TResult LastFailure(TFileError error, const std::string& path) {
    return SystemFailure(error, path, ::GetLastError());
}

// What a path that opened is, when it is no regular file; empty for a regular file.
struct TKind {
    std::string Description;
    int Code = 0;
};
TKind KindOf(HANDLE handle) {
    switch (::GetFileType(handle)) {
    case FILE_TYPE_DISK:
        break;
    case FILE_TYPE_PIPE:
        return {"a pipe, not a regular file", EINVAL};
    case FILE_TYPE_CHAR:
        return {"a device, not a regular file", EINVAL};
    default:
        return {"not a regular file", EINVAL};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return {"a folder, not a regular file", EISDIR};
    return {};
}

class THandle {
public:
    explicit THandle(HANDLE handle = INVALID_HANDLE_VALUE) : FHandle(handle) {}
    ~THandle() { reset(); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;

    HANDLE get() const { return FHandle; }
    explicit operator bool() const { return FHandle != INVALID_HANDLE_VALUE; }
    HANDLE release() { return std::exchange(FHandle, INVALID_HANDLE_VALUE); }
    void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
        if (FHandle != INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            ::CloseHandle(FHandle);
            ::SetLastError(error);
        }
        FHandle = handle;
    }

private:
    HANDLE FHandle;
};

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens what `path` names for `access`, folders too (the backup flag lets them open), following
// symbolic links. Others may read, write, rename and delete meanwhile, as on POSIX.
HANDLE OpenExisting(const std::wstring& path, DWORD access) {
    return ::CreateFileW(path.c_str(), access, ShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The C stream over `handle`, which it then owns; null with errno set otherwise, the handle
// closed.
std::FILE* StreamOver(THandle& handle, int flags, const char* mode) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), flags | _O_BINARY);
    if (fd < 0)
        return nullptr;
    handle.release();
    std::FILE* stream = ::_fdopen(fd, mode);
    if (stream == nullptr) {
        const int code = errno;
        ::_close(fd);
        errno = code;
    }
    return stream;
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// The folder part of `path` with its separator ("C:\d\" for "C:\d\x", "C:" for "C:x"), empty
// for a bare name.
std::string FolderPrefixOf(const std::string& path) {
    std::size_t end = path.size();
    while (end > 0 && !IsSeparator(path[end - 1]) && !(end == 2 && path[1] == ':'))
        --end;
    return path.substr(0, end);
}

// The longest file name the folder's volume takes, in UTF-16 units.
std::size_t NameLimit(const std::string& folder) {
    std::wstring wide;
    wchar_t root[MAX_PATH + 1] = {};
    DWORD longest = 0;
    if (WideFromUtf8(folder.empty() ? std::string(".") : folder, wide) &&
        ::GetVolumePathNameW(wide.c_str(), root, MAX_PATH + 1) &&
        ::GetVolumeInformationW(root, nullptr, 0, nullptr, &longest, nullptr, nullptr, 0) &&
        longest > 0)
        return std::size_t(longest);
    return 255;
}

// A name beside the final file (TemporaryFileName), cut to the volume's limit.
std::string TemporaryName(const std::string& final) {
    const std::string folder = FolderPrefixOf(final);
    return folder + TemporaryFileName(final.substr(folder.size()),
                                      static_cast<unsigned long>(::GetCurrentProcessId()),
                                      NameLimit(folder), TNameUnits::Utf16);
}

// The file identity: the volume and the file's ID on it. FILE_ID_INFO's 128-bit ID where the
// file system has it (ReFS needs it), else the 64-bit index.
struct TFileId {
    ULONGLONG Volume = 0;
    unsigned char Id[16] = {};
};
bool IdOfHandle(HANDLE handle, TFileId& id) {
    FILE_ID_INFO info{};
    if (::GetFileInformationByHandleEx(handle, FileIdInfo, &info, sizeof info)) {
        id.Volume = info.VolumeSerialNumber;
        static_assert(sizeof id.Id == sizeof info.FileId);
        std::memcpy(id.Id, &info.FileId, sizeof id.Id);
        return true;
    }
    BY_HANDLE_FILE_INFORMATION byHandle{};
    if (!::GetFileInformationByHandle(handle, &byHandle))
        return false;
    id.Volume = byHandle.dwVolumeSerialNumber;
    const ULONGLONG index = (ULONGLONG(byHandle.nFileIndexHigh) << 32) | byHandle.nFileIndexLow;
    std::memcpy(id.Id, &index, sizeof index);
    return true;
}
bool IdOf(const std::string& path, TFileId& id) {
    std::wstring wide;
    if (!WideFromUtf8(path, wide) || wide.empty())
        return false;
    const THandle handle(OpenExisting(wide, FILE_READ_ATTRIBUTES));
    return handle && IdOfHandle(handle.get(), id);
}

TFileStamp StampOf(const TFileId& id, uint64_t size) {
    TFileStamp stamp{uint64_t(id.Volume), {}, size};
    static_assert(sizeof id.Id == std::tuple_size_v<decltype(stamp.File)>);
    std::memcpy(stamp.File.data(), id.Id, sizeof id.Id);
    return stamp;
}

} // namespace

TResult OpenForReading(const std::string& path, TFile& file, TFileStamp& stamp) {
    file.reset();
    stamp = TFileStamp{};
    std::wstring wide;
    if (!WideFromUtf8(path, wide))
        return LastFailure(TFileError::CannotRead, path);
    if (wide.empty())
        return SystemFailure(TFileError::CannotRead, path, ERROR_PATH_NOT_FOUND);
    THandle handle(OpenExisting(wide, GENERIC_READ));
    if (!handle) {
        const DWORD error = ::GetLastError();
        // A folder that may be looked at but not read is still a folder.
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            errno = EISDIR;
            return TResult::Failed(TFileError::CannotRead, path, "a folder, not a regular file",
                                   EISDIR);
        }
        return SystemFailure(TFileError::CannotRead, path, error);
    }
    const TKind kind = KindOf(handle.get());
    if (!kind.Description.empty()) {
        errno = kind.Code;
        return TResult::Failed(TFileError::CannotRead, path, kind.Description, kind.Code);
    }
    LARGE_INTEGER length{};
    TFileId id;
    if (!::GetFileSizeEx(handle.get(), &length) || !IdOfHandle(handle.get(), id))
        return LastFailure(TFileError::CannotRead, path);
    file.reset(StreamOver(handle, _O_RDONLY, "rb"));
    if (!file)
        return TResult::FromErrno(TFileError::CannotRead, path, errno != 0 ? errno : EIO);
    stamp = StampOf(id, uint64_t(length.QuadPart));
    return TResult::Done();
}

TResult CheckReadThrough(std::FILE* file, const std::string& path, const TFileStamp& opened) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
    const long long position = ::_ftelli64(file);
    LARGE_INTEGER length{};
    TFileId named;
    const bool same = handle != INVALID_HANDLE_VALUE && ::GetFileSizeEx(handle, &length) &&
                      position >= 0 && uint64_t(position) == opened.Size &&
                      uint64_t(length.QuadPart) == opened.Size && IdOf(path, named) &&
                      StampOf(named, opened.Size) == opened;
    if (same)
        return TResult::Done();
    return TResult::Failed(TFileError::SourceChanged, path, "the source changed while it was read");
}

bool IsSameFile(const std::string& first, const std::string& second) {
    TFileId a;
    TFileId b;
    return IdOf(first, a) && IdOf(second, b) && a.Volume == b.Volume &&
           std::memcmp(a.Id, b.Id, sizeof a.Id) == 0;
}

TResult LookUpOutput(const std::string& target, TOutputTarget& output) {
    output = {};
    if (target.empty())
        return TResult::Failed(TFileError::CannotWrite, target, "no output file named", ENOENT);
    std::wstring wide;
    if (!WideFromUtf8(target, wide))
        return LastFailure(TFileError::CannotWrite, target);
    output.Final = target;
    const THandle handle(OpenExisting(wide, FILE_READ_ATTRIBUTES));
    if (!handle) {
        const DWORD error = ::GetLastError();
        // Missing, or in a missing folder: creating the temporary file says which.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return TResult::Done();
        return SystemFailure(TFileError::CannotWrite, target, error);
    }
    output.Exists = true;
    const TKind kind = KindOf(handle.get());
    if (!kind.Description.empty()) {
        errno = kind.Code;
        return TResult::Failed(TFileError::CannotWrite, target, kind.Description, kind.Code);
    }
    // Through a symbolic link the file it names is replaced and the link stays.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        std::wstring final(MAX_PATH, L'\0');
        DWORD length = ::GetFinalPathNameByHandleW(handle.get(), final.data(), DWORD(final.size()),
                                                   FILE_NAME_NORMALIZED);
        if (length >= final.size()) {
            final.resize(length);
            length = ::GetFinalPathNameByHandleW(handle.get(), final.data(), DWORD(final.size()),
                                                 FILE_NAME_NORMALIZED);
        }
        if (length == 0 || length >= final.size())
            return LastFailure(TFileError::CannotWrite, target);
        output.Final = Utf8FromWide(final.data(), int(length));
    }
    return TResult::Done();
}

TResult CreateTemporary(const TOutputTarget& output, std::string& path, TFile& file) {
    file.reset();
    THandle handle;
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && !handle && error == ERROR_FILE_EXISTS; ++attempt) {
        path = TemporaryName(output.Final);
        std::wstring wide;
        if (!WideFromUtf8(path, wide)) {
            error = ::GetLastError();
            break;
        }
        // Readers may look at it meanwhile; the rename needs no one else to hold it.
        handle.reset(::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!handle)
            error = ::GetLastError();
    }
    if (!handle) {
        path.clear();
        return SystemFailure(TFileError::CannotWrite, output.Final, error);
    }
    file.reset(StreamOver(handle, _O_WRONLY, "wb"));
    if (!file) {
        const int code = errno != 0 ? errno : EIO;
        RemoveFile(path);
        path.clear();
        return TResult::FromErrno(TFileError::CannotWrite, output.Final, code);
    }
    return TResult::Done();
}

TResult SyncAndClose(TFile& file, const std::string& path) {
    std::FILE* stream = file.release();
    if (stream == nullptr)
        return TResult::Failed(TFileError::CannotWrite, path, "not open", EBADF);
    TResult result = TResult::Done();
    if (std::fflush(stream) != 0 || std::ferror(stream))
        result = TResult::FromErrno(TFileError::CannotWrite, path, errno != 0 ? errno : EIO);
    else if (!::FlushFileBuffers(reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)))))
        result = LastFailure(TFileError::CannotWrite, path);
    if (std::fclose(stream) != 0 && result.Ok())
        result = TResult::FromErrno(TFileError::CannotWrite, path, errno != 0 ? errno : EIO);
    if (!result.Ok())
        errno = result.Code;
    return result;
}

TResult RenameOnto(const std::string& from, const std::string& to) {
    std::wstring wideFrom;
    std::wstring wideTo;
    if (!WideFromUtf8(from, wideFrom) || !WideFromUtf8(to, wideTo))
        return LastFailure(TFileError::CannotWrite, to);
    // Write-through: the call returns once the rename is on disk.
    if (::MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return TResult::Done();
    const DWORD error = ::GetLastError();
    // A folder that took the name meanwhile is refused as "access denied"; say what it is.
    const DWORD attributes = ::GetFileAttributesW(wideTo.c_str());
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = EISDIR;
        return TResult::Failed(TFileError::CannotWrite, to, "a folder, not a regular file", EISDIR);
    }
    return SystemFailure(TFileError::CannotWrite, to, error);
}

void RemoveFile(const std::string& path) {
    const int code = errno;
    const DWORD error = ::GetLastError();
    std::wstring wide;
    if (WideFromUtf8(path, wide) && !wide.empty())
        ::DeleteFileW(wide.c_str());
    ::SetLastError(error);
    errno = code;
}

TResult MakeFolder(const std::string& path) {
    std::wstring wide;
    if (!WideFromUtf8(path, wide))
        return LastFailure(TFileError::CannotWrite, path);
    if (!::CreateDirectoryW(wide.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return LastFailure(TFileError::CannotWrite, path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return LastFailure(TFileError::CannotWrite, path);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return TResult::Failed(TFileError::CannotWrite, path, "not a folder", ENOTDIR);
    return TResult::Done();
}

TResult ClaimNewFile(const std::string& path) {
    std::wstring wide;
    if (!WideFromUtf8(path, wide))
        return LastFailure(TFileError::CannotWrite, path);
    const THandle handle(::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle)
        return TResult::Done();
    const DWORD error = ::GetLastError();
    // A folder of that name is refused as "access denied"; the name is taken all the same.
    if (error == ERROR_ACCESS_DENIED &&
        ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES)
        return SystemFailure(TFileError::CannotWrite, path, ERROR_FILE_EXISTS);
    return SystemFailure(TFileError::CannotWrite, path, error);
}

// Windows has no unnamed files: the scratch file is a named one, which the system deletes when
// its one handle closes, however the process ends. Nobody else may open it meanwhile.

namespace {

// Transfers of one call stay within what a DWORD counts.
constexpr std::size_t TransferLimit = std::size_t(1) << 30;

// Writes or reads all `size` bytes at `offset`, over short transfers.
TResult TransferAt(HANDLE file, bool write, uint64_t offset, char* data, std::size_t size,
                   const std::string& target) {
    const TFileError error = write ? TFileError::CannotWrite : TFileError::CannotRead;
    while (size > 0) {
        OVERLAPPED at = {};
        at.Offset = DWORD(offset & 0xffffffffu);
        at.OffsetHigh = DWORD(offset >> 32);
        const DWORD chunk = DWORD(std::min(size, TransferLimit));
        DWORD done = 0;
        const BOOL ok = write ? ::WriteFile(file, data, chunk, &done, &at)
                              : ::ReadFile(file, data, chunk, &done, &at);
        if (!ok)
            return LastFailure(error, target);
        if (done == 0 && !write)
            return TResult::Failed(error, target, "the spilled samples ended early", EIO);
        data += done;
        size -= done;
        offset += done;
    }
    return TResult::Done();
}

} // namespace

TScratchFile::~TScratchFile() {
    if (FHandle)
        ::CloseHandle(static_cast<HANDLE>(FHandle));
}

bool TScratchFile::IsOpen() const {
    return FHandle != nullptr;
}

TResult TScratchFile::Create(const std::string& target, const std::string& folder) {
    if (FHandle) {
        ::CloseHandle(static_cast<HANDLE>(FHandle));
        FHandle = nullptr;
    }
    FTarget = target;
    std::string where = folder;
    if (where.empty()) {
        const std::size_t slash = target.find_last_of("/\\");
        where = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
    }
    if (!IsSeparator(where.back()))
        where += '/';
    const std::string name =
        where + TemporaryFileName("orvane-import",
                                  static_cast<unsigned long>(::GetCurrentProcessId()), 255,
                                  TNameUnits::Utf16);
    std::wstring wide;
    if (!WideFromUtf8(name, wide))
        return LastFailure(TFileError::CannotWrite, FTarget);
    const HANDLE file = ::CreateFileW(
        wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return LastFailure(TFileError::CannotWrite, FTarget);
    FHandle = file;
    return TResult::Done();
}

TResult TScratchFile::WriteAt(uint64_t offset, const void* data, std::size_t size) {
    // WriteFile only reads the bytes.
    return TransferAt(static_cast<HANDLE>(FHandle), true, offset,
                      const_cast<char*>(static_cast<const char*>(data)), size, FTarget);
}

TResult TScratchFile::ReadAt(uint64_t offset, void* data, std::size_t size) {
    return TransferAt(static_cast<HANDLE>(FHandle), false, offset, static_cast<char*>(data), size,
                      FTarget);
}
