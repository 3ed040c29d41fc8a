#pragma once

#include "audio/StreamSaver.h"
#include "emulator/EmulatorOptions.h"
#include "emulator/UhidChannel.h"
#include "protocol/StreamAssembler.h"

#include <cstdint>
#include <ostream>
#include <string>

// One emulated voice device: creates and removes it through a uhid channel, answers the
// kernel's requests and rebuilds the streams written to it. Progress goes to `info`, short,
// interrupted or malformed streams and failures to `errors`.
class TVoiceEmulator {
public:
    enum class EResult {
        Continue, // keep reading events
        Left,     // the device left after the reports it was to take
        Failed,   // the kernel refused a request
    };

    TVoiceEmulator(IUhidChannel& channel, TStreamSaver& saver, const TEmulatorOptions& options,
                   std::ostream& info, std::ostream& errors);

    bool Create();
    // Removes the device; a stream in progress is reported as interrupted.
    bool Destroy(const char* why);
    // `length` is how many bytes of `event` were read: an output report whose size field
    // claims more than that, or more than one report holds, is dropped and reported.
    EResult Handle(const uhid_event& event, size_t length = sizeof(uhid_event));

    bool Present() const { return FPresent; }
    // A HID driver took the device: only then does a hidraw node appear.
    bool Started() const { return FStarted; }
    bool Opened() const { return FOpened; }
    uint32_t Reports() const { return FReports; }
    unsigned Saved() const { return FSaved; }

private:
    void OnOutput(const uhid_output_req& output, size_t carried);
    void OnComplete(const std::vector<uint8_t>& data);
    bool ReplyGetReport(const uhid_get_report_req& request);
    bool ReplySetReport(const uhid_set_report_req& request);
    void ReportUnfinished(const char* why);

    IUhidChannel& FChannel;
    TStreamSaver& FSaver;
    const TEmulatorOptions& FOptions;
    std::ostream& FInfo;
    std::ostream& FErrors;
    TStreamAssembler FAssembler;
    bool FPresent = false;
    bool FStarted = false;
    bool FOpened = false;
    bool FLeft = false;          // leaves only once
    uint32_t FReports = 0;       // output reports since the device was created
    uint32_t FStreamReports = 0; // output reports of the stream in progress
    unsigned FSaved = 0;
};
