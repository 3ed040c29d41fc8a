#pragma once

#include <atomic>

// Asks long work (encoding, decoding, importing) to stop between two blocks. Whoever runs the
// work owns the flag and sets it (the command line from its signal handler); the work only
// looks at it. An empty token never asks.
class TStopToken {
public:
    TStopToken() = default;
    explicit TStopToken(const std::atomic<bool>& flag) : FFlag(&flag) {}

    bool Requested() const { return FFlag != nullptr && FFlag->load(std::memory_order_relaxed); }

private:
    const std::atomic<bool>* FFlag = nullptr;
};
