#pragma once

#include "audio/FileHandle.h"
#include "audio/Result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Everything the converter asks of the file system, and the one unit per platform that calls the
// system for it: FileSystem.cpp (POSIX) and FileSystemWindows.cpp (the wide API, UTF-8 paths).
// Reasons are the system's messages, or what a path is when it is no regular file ("a FIFO, not
// a regular file").

// Opens `path` for reading ("rb") when it is a regular file. The open does not block (a FIFO
// without a writer would hang it) and anything but a regular file is refused at once. `size`,
// when given, receives the file's size as the file system has it then.
TResult OpenForReading(const std::string& path, TFile& file, uint64_t* size = nullptr);

// Which file a source is and how long, as it was opened: a read that ends with it otherwise
// did not read one whole, settled file.
struct TFileStamp {
    uint64_t Device = 0;               // the device, or the volume
    std::array<uint8_t, 16> File = {}; // the inode, or the file's ID on the volume
    uint64_t Size = 0;
    bool operator==(const TFileStamp&) const = default;
};
TResult OpenForReading(const std::string& path, TFile& file, TFileStamp& stamp);
// After `file` was read to its end: refuses as "the source changed while it was read" a source
// that is now of another size, whose path now names another file or none, or whose read ended
// elsewhere than at the size it was opened with (cut short, grown, replaced).
TResult CheckReadThrough(std::FILE* file, const std::string& path, const TFileStamp& opened);

// True when both paths name an existing file and it is the same one (device and inode), however
// they are spelt: hard link, symbolic link, "..".
bool IsSameFile(const std::string& first, const std::string& second);

// Where an output goes: the target with a symbolic link followed (a dangling one to the file it
// would create), and the mode of the regular file it replaces.
struct TOutputTarget {
    std::string Final;
    bool Exists = false;
    unsigned Mode = 0;
};
// Refuses a target that cannot be looked at or that is no regular file.
TResult LookUpOutput(const std::string& target, TOutputTarget& output);
// Creates a new file of a name no other writer picks beside `output.Final` ("wb"), with the
// mode fopen would give or the replaced file's.
TResult CreateTemporary(const TOutputTarget& output, std::string& path, TFile& file);
// Flushes the file to disk and closes it; the handle is empty afterwards either way.
TResult SyncAndClose(TFile& file, const std::string& path);
// Renames `from` onto `to` and makes the rename last.
TResult RenameOnto(const std::string& from, const std::string& to);
void RemoveFile(const std::string& path);

// Creates a folder when it is missing (not its parents); refuses a path that is something else.
TResult MakeFolder(const std::string& path);
// Creates `path` as a new empty file, failing with EEXIST when any file of that name exists.
TResult ClaimNewFile(const std::string& path);

// A file for a process's own passing data in a folder: nobody else can open it, and it is gone
// however the process ends (an unnamed or at once unlinked file on POSIX, a file deleted when its
// one handle closes on Windows). Failures name `target`, the file the data is for, with the
// system's reason.
class TScratchFile {
public:
    TScratchFile() = default;
    ~TScratchFile();
    TScratchFile(const TScratchFile&) = delete;
    TScratchFile& operator=(const TScratchFile&) = delete;

    // Creates the file in `folder`, or in the folder of `target` when `folder` is empty.
    TResult Create(const std::string& target, const std::string& folder = {});
    bool IsOpen() const;

    // Write or read all `size` bytes at `offset`, over short transfers and interruptions. A read
    // past the file's end fails.
    TResult WriteAt(uint64_t offset, const void* data, std::size_t size);
    TResult ReadAt(uint64_t offset, void* data, std::size_t size);

private:
    std::string FTarget;
#ifdef _WIN32
    void* FHandle = nullptr; // the file's HANDLE
#else
    int FFd = -1;
#endif
};
