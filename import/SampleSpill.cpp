#include "import/SampleSpill.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::size_t PendingLimit = 16384; // samples written to the file at once

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

TSampleSpill::~TSampleSpill() {
    if (FFd >= 0)
        ::close(FFd);
}

TResult TSampleSpill::OpenFile() {
    const std::string folder = FFolder.empty() ? FolderOf(FTarget) : FFolder;
    FFd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // File systems without unnamed files get a named one, unlinked at once.
    if (FFd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
        std::string name = folder + "/.orvane-import-XXXXXX";
        FFd = ::mkostemp(name.data(), O_CLOEXEC);
        if (FFd >= 0)
            ::unlink(name.c_str());
    }
    if (FFd < 0)
        return TResult::FromErrno(TFileError::CannotWrite, FTarget, errno);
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
    if (count > 0 && FFd < 0) {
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
    off_t offset = off_t(FWritten) * off_t(sizeof(float));
    while (left > 0) {
        const ssize_t done = ::pwrite(FFd, data, left, offset);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return TResult::FromErrno(TFileError::CannotWrite, FTarget, errno);
        data += done;
        left -= std::size_t(done);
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
    if (!FPending.empty()) {
        if (TResult flushed = Flush(); !flushed)
            return flushed;
    }
    char* data = reinterpret_cast<char*>(samples);
    std::size_t left = count * sizeof(float);
    off_t offset = off_t(from - inMemory) * off_t(sizeof(float));
    while (left > 0) {
        const ssize_t done = ::pread(FFd, data, left, offset);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return TResult::FromErrno(TFileError::CannotRead, FTarget, done < 0 ? errno : EIO);
        data += done;
        left -= std::size_t(done);
        offset += done;
    }
    return TResult::Done();
}
