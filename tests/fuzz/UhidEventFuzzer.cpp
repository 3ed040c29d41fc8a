// The emulator on any sequence of events the kernel's uhid node could hand it, with every field
// the emulator reads (type, report type, size, data, request IDs) taken from the input.
#include "emulator/VoiceEmulator.h"
#include "tests/fuzz/FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <filesystem>
#include <memory>
#include <sstream>

namespace {

class TNullChannel : public IUhidChannel {
public:
    bool Send(const uhid_event& event, std::string& error) override {
        ++Sent;
        (void)event;
        if (Refuse) {
            error = "refused";
            return false;
        }
        return true;
    }
    unsigned Sent = 0;
    bool Refuse = false;
};

// Types the emulator knows, more often than the rest, which it must ignore.
uint32_t EventType(FuzzedDataProvider& input) {
    constexpr uint32_t Known[] = {UHID_START,  UHID_STOP,       UHID_OPEN,
                                  UHID_CLOSE,  UHID_OUTPUT,     UHID_OUTPUT,
                                  UHID_OUTPUT, UHID_GET_REPORT, UHID_SET_REPORT};
    return input.ConsumeBool() ? input.PickValueInArray(Known) : input.ConsumeIntegral<uint32_t>();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = FuzzPath("received");
    FuzzedDataProvider input(data, size);

    TEmulatorOptions options;
    options.Folder = folder;
    options.Decoded = input.ConsumeBool();
    options.LeaveAfter = input.ConsumeIntegralInRange<uint32_t>(0, 40);
    TStreamSaver saver(folder, options.Decoded);
    FUZZ_CHECK(saver.Prepare().Ok());

    TNullChannel channel;
    std::ostringstream info;
    std::ostringstream errors;
    TVoiceEmulator emulator(channel, saver, options, info, errors);
    FUZZ_CHECK(emulator.Create());

    // On the heap and no bigger than the kernel's, so that reading past it is caught.
    auto event = std::make_unique<uhid_event>();
    uint32_t outputs = 0;
    while (input.remaining_bytes() > 0) {
        *event = uhid_event{};
        event->type = EventType(input);
        channel.Refuse = input.ConsumeIntegralInRange<int>(0, 31) == 0;
        switch (event->type) {
        case UHID_OUTPUT: {
            uhid_output_req& output = event->u.output;
            output.rtype = input.ConsumeIntegralInRange<uint8_t>(0, 3) == 0
                               ? input.ConsumeIntegral<uint8_t>()
                               : uint8_t(UHID_OUTPUT_REPORT);
            // Mostly the size the data has, but the field is the kernel's word alone.
            const size_t length = input.ConsumeIntegralInRange<size_t>(0, 130);
            const std::vector<uint8_t> bytes = input.ConsumeBytes<uint8_t>(length);
            std::copy(bytes.begin(), bytes.end(), output.data);
            output.size =
                input.ConsumeBool() ? uint16_t(bytes.size()) : input.ConsumeIntegral<uint16_t>();
            ++outputs;
            break;
        }
        case UHID_GET_REPORT:
            event->u.get_report.id = input.ConsumeIntegral<uint32_t>();
            event->u.get_report.rnum = input.ConsumeIntegral<uint8_t>();
            event->u.get_report.rtype = input.ConsumeIntegralInRange<uint8_t>(0, 3);
            break;
        case UHID_SET_REPORT:
            event->u.set_report.id = input.ConsumeIntegral<uint32_t>();
            event->u.set_report.rnum = input.ConsumeIntegral<uint8_t>();
            event->u.set_report.rtype = input.ConsumeIntegralInRange<uint8_t>(0, 3);
            event->u.set_report.size = input.ConsumeIntegral<uint16_t>();
            break;
        default:
            break;
        }
        const TVoiceEmulator::EResult result = emulator.Handle(*event);
        FUZZ_CHECK(emulator.Reports() <= outputs);
        FUZZ_CHECK(emulator.Saved() <= outputs);
        // As the program does: a refusal ends it, a device that left comes back.
        if (result == TVoiceEmulator::EResult::Failed) {
            FUZZ_CHECK(channel.Refuse);
            break;
        }
        if (result == TVoiceEmulator::EResult::Left) {
            FUZZ_CHECK(!emulator.Present());
            channel.Refuse = false;
            FUZZ_CHECK(emulator.Create());
        }
    }
    channel.Refuse = false;
    FUZZ_CHECK(emulator.Destroy("stopped on request"));

    if (emulator.Saved() > 0) {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
            std::filesystem::remove(entry.path(), ignored);
    }
    return 0;
}
