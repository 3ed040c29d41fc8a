/*
 * Keeps samples first in a vector of up to MemorySamples, then in a scratch file fed through
 * FPending, which is written out PendingLimit samples at a time. FCount counts every appended
 * sample and FWritten those already in the file. Read serves memory first and flushes pending
 * samples before reading the file, so Append and Read may be interleaved.
 */
#include "import/SampleSpill.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t PendingLimit = 16384; // samples written to the file at once

} // namespace

TResult TSampleSpill::OpenFile() {
    if (TResult created = FFile.Create(FTarget, FFolder); !created)
        return created;
    FPending.reserve(PendingLimit);
    return TResult::Done();
}

TResult TSampleSpill::Append(const float* samples, std::size_t count) {
    if (FMemory.size() < MemorySamples) {
        if (FMemory.capacity() == 0)
            FMemory.reserve(MemorySamples); // pages are touched only as they fill
        // Memory is topped up to MemorySamples first. With 1,048,000 kept and 1,000 appended, 576
        // go to memory and the other 424 go on to the file.
        const std::size_t take = std::min(count, MemorySamples - FMemory.size());
        FMemory.insert(FMemory.end(), samples, samples + take);
        samples += take;
        count -= take;
        FCount += int64_t(take);
    }
    // The file is made only when something overflows memory, so a source that fits in memory never
    // creates one.
    if (count > 0 && !FFile.IsOpen()) {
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
    if (TResult written = FFile.WriteAt(uint64_t(FWritten) * sizeof(float), FPending.data(),
                                        FPending.size() * sizeof(float));
        !written)
        return written;
    // FWritten advances only after a full write, so after a failed write FPending is still there
    // to be written again at the same offset.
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
    // The file offset leaves out the samples held in memory: sample MemorySamples + 10 is at byte
    // 40.
    return FFile.ReadAt(uint64_t(from - inMemory) * sizeof(float), samples, count * sizeof(float));
}
