/*
 * Runs the producer on a worker thread into a ring of Depth blocks. FReady counts the filled
 * blocks and FHead marks the consumer's block, and both sides wait on one condition variable. The
 * consumer keeps its block until its next call to Next, which releases it to the worker. Stop,
 * which the destructor also runs, ends the worker and joins it.
 */
#include "import/ReadAhead.h"

#include <system_error>

TReadAhead::TReadAhead(std::size_t blockSize, TProducer producer)
    : FProducer(std::move(producer)), FBlocks(Depth, std::vector<float>(blockSize)),
      FCounts(Depth) {
    try {
        FThread = std::thread(&TReadAhead::Run, this);
    } catch (const std::system_error&) {
        // With no thread, Next calls the producer itself, always into block 0.
        FInline = true;
    }
}

TReadAhead::~TReadAhead() {
    Stop();
}

void TReadAhead::Stop() {
    {
        const std::lock_guard<std::mutex> lock(FLock);
        FStopping = true;
    }
    FChanged.notify_all();
    if (FThread.joinable())
        FThread.join();
}

const float* TReadAhead::Next(std::size_t& count) {
    if (FInline) {
        count = FEnded ? 0 : FProducer(FBlocks[0].data());
        FEnded = count == 0;
        return FBlocks[0].data();
    }
    std::unique_lock<std::mutex> lock(FLock);
    // The held block is released only now, so the pointer returned last time stays valid until
    // this call. The notify wakes a worker waiting for a free slot.
    if (FHolding) {
        FHead = (FHead + 1) % Depth;
        --FReady;
        FHolding = false;
        FChanged.notify_all();
    }
    FChanged.wait(lock, [this] { return FReady > 0 || FEnded; });
    // FEnded alone ends the wait, but blocks made before the end are still returned first, one per
    // call.
    if (FReady == 0) {
        count = 0;
        return nullptr;
    }
    FHolding = true;
    count = FCounts[FHead];
    return FBlocks[FHead].data();
}

void TReadAhead::Run() {
    for (std::size_t tail = 0;; tail = (tail + 1) % Depth) {
        {
            std::unique_lock<std::mutex> lock(FLock);
            FChanged.wait(lock, [this] { return FReady < Depth || FStopping; });
            if (FStopping)
                return;
        }
        // The block at `tail` is neither ready nor held, so it is this thread's alone.
        const std::size_t count = FProducer(FBlocks[tail].data());
        {
            const std::lock_guard<std::mutex> lock(FLock);
            if (count == 0)
                FEnded = true;
            else {
                FCounts[tail] = count;
                ++FReady;
            }
        }
        FChanged.notify_all();
        if (count == 0)
            return;
    }
}
