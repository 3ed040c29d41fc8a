// The receiving side of the report stream on any sequence of payloads of any size, with a stream
// dropped now and then: it never reports more bytes than it was given.
#include "protocol/StreamAssembler.h"
#include "tests/fuzz/FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    TStreamAssembler assembler;
    uint64_t given = 0; // payload bytes fed since the last stream ended
    uint64_t completed = 0;
    uint32_t expected = 0; // the length the stream in progress announced
    assembler.SetCompleteEvent([&](const std::vector<uint8_t>& stream) {
        FUZZ_CHECK(stream.size() == expected);
        FUZZ_CHECK(stream.size() + 4 <= given);
        ++completed;
    });
    while (input.remaining_bytes() > 0) {
        if (input.ConsumeIntegralInRange<int>(0, 15) == 0) {
            const bool wasInStream = assembler.InStream();
            FUZZ_CHECK(assembler.Abort() == wasInStream);
            FUZZ_CHECK(!assembler.InStream() && assembler.Data().empty());
            given = 0;
            continue;
        }
        // Mostly whole payloads, as reports carry them, but any size may arrive.
        const size_t length =
            input.ConsumeBool() ? 64 : input.ConsumeIntegralInRange<size_t>(0, 300);
        const std::vector<uint8_t> payload = input.ConsumeBytes<uint8_t>(length);
        const bool wasInStream = assembler.InStream();
        if (!wasInStream) {
            given = 0;
            if (payload.size() >= 4)
                expected = uint32_t(payload[0]) | uint32_t(payload[1]) << 8 |
                           uint32_t(payload[2]) << 16 | uint32_t(payload[3]) << 24;
        }
        given += payload.size();
        const unsigned before = assembler.CompletedStreams();
        assembler.Feed(payload.data(), payload.size());
        FUZZ_CHECK(assembler.CompletedStreams() - before <= 1);
        if (assembler.InStream()) {
            FUZZ_CHECK(assembler.ExpectedLength() == expected);
            FUZZ_CHECK(assembler.Data().size() < expected);
            FUZZ_CHECK(assembler.Data().size() + 4 <= given);
        }
    }
    FUZZ_CHECK(assembler.CompletedStreams() == completed);
    return 0;
}
