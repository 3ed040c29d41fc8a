#pragma once

#include "audio/FileHandle.h"
#include "audio/Result.h"

#include <cstdint>
#include <string>

// Everything the converter asks of the file system, and the one unit per platform that calls the
// system for it: FileSystem.cpp (POSIX) and FileSystemWindows.cpp (the wide API, UTF-8 paths).
// Reasons are the system's messages, or what a path is when it is no regular file ("a FIFO, not
// a regular file").

// Opens `path` for reading ("rb") when it is a regular file. The open does not block (a FIFO
// without a writer would hang it) and anything but a regular file is refused at once. `size`,
// when given, receives the file's size as the file system has it then.
TResult OpenForReading(const std::string& path, TFile& file, uint64_t* size = nullptr);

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
