#pragma once

#include <string>

// What went wrong with a file, in the order a load meets it.
enum class TFileError {
    None,
    CannotRead,    // the file does not open, is no regular file, or a read failed
    SourceChanged, // the source was cut short, grew or was replaced while it was read
    CannotWrite,   // the output cannot be created, written, flushed or put in place
    IsTheSource,   // the output would replace the source it is made from
    TooLarge,      // more than the format can describe
    Stopped,       // stopped on request (TStopToken) before the output was complete
};

// The outcome of a file or audio operation: done, or which file failed, how and why. Callers
// word it for their users from these parts and never look the cause up again.
struct [[nodiscard]] TResult {
    TFileError Error = TFileError::None;
    std::string Path;   // the file it concerns
    std::string Reason; // the system's message or what the path is: "No space left on device"
    int Code = 0;       // the errno value behind Reason, 0 when there is none

    bool Ok() const { return Error == TFileError::None; }
    explicit operator bool() const { return Ok(); }

    static TResult Done() { return {}; }
    static TResult Failed(TFileError error, std::string path, std::string reason, int code = 0) {
        return {error, std::move(path), std::move(reason), code};
    }
    // The system's message for `code` as the reason.
    static TResult FromErrno(TFileError error, std::string path, int code);
};
