#include "hid/StreamAssembler.h"

#include <algorithm>

namespace {
constexpr uint32_t MaxReserve = 524284;
} // namespace

void TStreamAssembler::Feed(const uint8_t* payload, size_t size) {
    if (!FInStream) {
        if (size < 4) {
            return; // too short to carry a length: nothing to start
        }
        FLength = uint32_t(payload[0]) | uint32_t(payload[1]) << 8 | uint32_t(payload[2]) << 16 |
                  uint32_t(payload[3]) << 24;
        FData.clear();
        // The length comes from outside: reserve no more than one transfer can carry.
        FData.reserve(std::min<uint32_t>(FLength, MaxReserve));
        FInStream = true;
        payload += 4;
        size -= 4;
    }
    // Bytes behind the data in the last report carry no meaning.
    const size_t take = std::min<size_t>(size, FLength - FData.size());
    FData.insert(FData.end(), payload, payload + take);
    if (FData.size() == FLength) {
        FInStream = false;
        ++FCompleted;
        if (FOnComplete) {
            FOnComplete(FData);
        }
    }
}

bool TStreamAssembler::Abort() {
    const bool was = FInStream;
    FInStream = false;
    FData.clear();
    return was;
}
