#include "audio/StreamFile.h"

#include "audio/FileSystem.h"
#include "audio/WrittenStream.h"

#include <cerrno>
#include <cstdio>

TResult ReadStreamFile(const std::string& path, TStreamPlan& plan) {
    plan = TStreamPlan{path, 0, 0, nullptr};
    TFile file;
    if (TResult opened = OpenForReading(path, file); !opened)
        return opened;
    // Read through rather than ask the file system: the count is what a read yields.
    TWrittenStream read;
    uint8_t piece[4096];
    for (std::size_t got; (got = std::fread(piece, 1, sizeof piece, file.get())) > 0;)
        read.Add(std::span<const uint8_t>(piece, got));
    if (std::ferror(file.get()))
        return TResult::FromErrno(TFileError::CannotRead, path, errno != 0 ? errno : EIO);
    plan = read.TakePlan(path);
    return TResult::Done();
}
