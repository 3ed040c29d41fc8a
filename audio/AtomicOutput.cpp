/*
 * Runs one output through the file-system calls. Open looks up the target and creates the
 * temporary file, Commit syncs, closes and renames it, and Abandon or the destructor removes it
 * while FTemporary is still set.
 */
#include "audio/AtomicOutput.h"

#include "audio/FileSystem.h"

TAtomicOutput::TAtomicOutput(std::string target) : FTarget(std::move(target)) {}

TAtomicOutput::~TAtomicOutput() {
    Abandon();
}

// Every failure removes the temporary file and reports the caller's target name, not the resolved
// one.
TResult TAtomicOutput::Fail(TResult result) {
    Abandon();
    result.Path = FTarget;
    return result;
}

TResult TAtomicOutput::Open(std::FILE*& file) {
    Abandon();
    file = nullptr;
    TOutputTarget output;
    if (TResult looked = LookUpOutput(FTarget, output); !looked)
        return Fail(looked);
    FFinal = output.Final;
    if (TResult created = CreateTemporary(output, FTemporary, FFile); !created)
        return Fail(created);
    file = FFile.get();
    return TResult::Done();
}

TResult TAtomicOutput::Commit() {
    if (!FFile)
        return Fail(TResult::Failed(TFileError::CannotWrite, FTarget, "not open"));
    if (TResult closed = SyncAndClose(FFile, FTarget); !closed)
        return Fail(closed);
    if (TResult renamed = RenameOnto(FTemporary, FFinal); !renamed)
        return Fail(renamed);
    // Cleared so that the destructor's Abandon leaves the renamed file alone.
    FTemporary.clear();
    return TResult::Done();
}

void TAtomicOutput::Abandon() {
    FFile.reset();
    if (!FTemporary.empty()) {
        RemoveFile(FTemporary);
        FTemporary.clear();
    }
}
