#pragma once

#include <cstdio>
#include <string>

// Opens `path` for reading ("rb") when it is a regular file. The open does not block (a FIFO
// without a writer would hang it) and fstat refuses a FIFO, device, folder or socket at once.
// nullptr on failure, with `reason` (when given) the system's message or what the path is,
// for example "Permission denied" or "a FIFO, not a regular file", and errno set (EISDIR or
// EINVAL for a path that is not a regular file).
std::FILE* OpenSourceFile(const char* path, std::string* reason = nullptr);

// What a path that is not a regular file is, "a FIFO, not a regular file"; empty for a regular
// file. `mode` is a st_mode.
std::string DescribeNonRegular(unsigned mode);

// True when both paths name an existing file and it is the same one (device and inode), however
// they are spelt: hard link, symbolic link, "..".
bool IsSameFile(const char* first, const char* second);
