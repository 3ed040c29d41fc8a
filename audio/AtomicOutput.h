#pragma once

#include "audio/FileHandle.h"
#include "audio/Result.h"

#include <cstdio>
#include <string>

// An output file that appears whole or not at all: written to a temporary file beside the
// target and renamed onto it only once flushed to disk. Until then a file of the target's name,
// if any, stays as it was. A new file gets the mode fopen("wb") would give it (0666 less the
// umask); a replaced regular file keeps its mode. A symbolic link as the target is followed, so
// that the file it names is replaced and the link stays.
class TAtomicOutput {
public:
    explicit TAtomicOutput(std::string target); // opens nothing yet
    ~TAtomicOutput();                           // removes the temporary file unless committed
    TAtomicOutput(const TAtomicOutput&) = delete;
    TAtomicOutput& operator=(const TAtomicOutput&) = delete;

    // Creates the temporary file ("wb") beside the target. A target that exists and is not a
    // regular file (a folder, FIFO, device) is refused. The stream stays the output's.
    TResult Open(std::FILE*& file);
    // Flushes, syncs, closes and renames onto the target; on failure the temporary file is gone.
    TResult Commit();
    // Closes and removes the temporary file.
    void Abandon();

    const std::string& Target() const { return FTarget; }

private:
    TResult Fail(TResult result);

    std::string FTarget;
    std::string FFinal; // the target with a symbolic link resolved
    std::string FTemporary;
    TFile FFile;
};
