#include "audio/FileSystem.h"

#include <cstring>
#include <utility>

// What FileSystem.cpp (POSIX) and FileSystemWindows.cpp share: nothing here calls the system.

TResult TResult::FromErrno(TFileError error, std::string path, int code) {
    return Failed(error, std::move(path), std::strerror(code), code);
}

TResult OpenForReading(const std::string& path, TFile& file, uint64_t* size) {
    TFileStamp stamp;
    TResult opened = OpenForReading(path, file, stamp);
    if (opened && size)
        *size = stamp.Size;
    return opened;
}
