#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The receiving side of the report stream: takes report payloads (64 bytes, without the
// report ID) and rebuilds each stream's length and data.
class TStreamAssembler {
public:
    using TCompleteEvent = std::function<void(const std::vector<uint8_t>& data)>;

    void SetCompleteEvent(TCompleteEvent handler) { FOnComplete = std::move(handler); }
    // One payload. A payload that arrives when no stream is open starts a new one.
    void Feed(const uint8_t* payload, size_t size);
    // Drops a stream in progress (the sender went away); true when one was in progress.
    bool Abort();

    bool InStream() const { return FInStream; }
    uint32_t ExpectedLength() const { return FLength; }
    const std::vector<uint8_t>& Data() const { return FData; }
    unsigned CompletedStreams() const { return FCompleted; }

private:
    TCompleteEvent FOnComplete;
    std::vector<uint8_t> FData;
    uint32_t FLength = 0;
    bool FInStream = false;
    unsigned FCompleted = 0;
};
