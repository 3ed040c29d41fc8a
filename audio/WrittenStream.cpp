/*
 * Collects an encoder's output: it keeps the first MaxStreamLength bytes for one report stream,
 * counts every byte, and moves the kept head into MakeStreamPlan.
 */
#include "audio/WrittenStream.h"

#include <algorithm>

void TWrittenStream::Add(std::span<const uint8_t> bytes) {
    const std::size_t room = MaxStreamLength - FHead.size();
    const std::size_t kept = std::min(room, bytes.size());
    FHead.insert(FHead.end(), bytes.begin(), bytes.begin() + std::ptrdiff_t(kept));
    // The size counts bytes past the cap too, so Size can exceed Head().size().
    FSize += bytes.size();
    if (FTap)
        FTap(bytes);
}

TStreamPlan TWrittenStream::TakePlan(const std::string& path) {
    return MakeStreamPlan(path, FSize, std::move(FHead));
}
