#include "protocol/StreamAssembler.h"

#include "protocol/VoiceDevice.h"

#include <algorithm>

void TStreamAssembler::Feed(const uint8_t* payload, size_t size) {
    if (!FInStream) {
        if (size < StreamLengthSize) {
            return; // too short to carry a length: nothing to start
        }
        FLength = DecodeStreamLength(payload);
        FData.clear();
        // The length comes from outside: reserve no more than one transfer can carry.
        FData.reserve(std::min<uint32_t>(FLength, MaxStreamLength));
        FInStream = true;
        payload += StreamLengthSize;
        size -= StreamLengthSize;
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
