#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Blocks of samples made on a thread of its own while the caller works on the ones before, so
// that decoding and resampling overlap on two cores. A few blocks of fixed size pass through a
// ring: memory stays fixed. Where no thread can be started, the blocks are made in Next.
class TReadAhead {
public:
    // Fills a block of up to the block size; returns how many samples, 0 at the end.
    using TProducer = std::function<std::size_t(float* block)>;

    TReadAhead(std::size_t blockSize, TProducer producer);
    ~TReadAhead();
    TReadAhead(const TReadAhead&) = delete;
    TReadAhead& operator=(const TReadAhead&) = delete;

    // The next block, valid until the next call; `count` 0 at the end.
    const float* Next(std::size_t& count);
    // Ends the producer and waits for it; whatever it wrote may be read afterwards.
    void Stop();

private:
    void Run();

    static constexpr std::size_t Depth = 4;

    TProducer FProducer;
    std::vector<std::vector<float>> FBlocks;
    std::vector<std::size_t> FCounts;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::size_t FHead = 0;  // the consumer's block
    std::size_t FReady = 0; // blocks made and not yet released, the one held included
    bool FHolding = false;  // the consumer holds the block at FHead
    bool FEnded = false;
    bool FStopping = false;
    bool FInline = false; // no thread: Next makes each block itself
    std::thread FThread;
};
