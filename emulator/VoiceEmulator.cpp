/*
 * Drives one emulated voice device. Create sends the creation event with the report descriptor and
 * the options' name and serial, Handle dispatches each event read from the kernel, and Destroy
 * removes the device. Output report payloads go to FAssembler, whose complete event, wired in the
 * constructor, hands each finished stream through OnComplete to FSaver. An unfinished stream is
 * aborted and reported when the kernel stops or closes the device or when it is removed. FReports
 * drives the leave-after option, and FLeft limits that leave to once per emulator.
 */
#include "emulator/VoiceEmulator.h"

#include "protocol/ReportDescriptor.h"
#include "protocol/VoiceDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/input.h>

TVoiceEmulator::TVoiceEmulator(IUhidChannel& channel, TStreamSaver& saver,
                               const TEmulatorOptions& options, std::ostream& info,
                               std::ostream& errors)
    : FChannel(channel), FSaver(saver), FOptions(options), FInfo(info), FErrors(errors) {
    FAssembler.SetCompleteEvent([this](const std::vector<uint8_t>& data) { OnComplete(data); });
}

bool TVoiceEmulator::Create() {
    uhid_event event{};
    event.type = UHID_CREATE2;
    uhid_create2_req& create = event.u.create2;
    // The event is zeroed, so the name and serial end in a zero as long as Parse kept them within
    // its limits.
    std::memcpy(create.name, FOptions.Name.data(), FOptions.Name.size());
    std::memcpy(create.uniq, FOptions.Serial.data(), FOptions.Serial.size());
    std::memcpy(create.rd_data, VoiceReportDescriptor.data(), VoiceReportDescriptor.size());
    create.rd_size = VoiceReportDescriptor.size();
    create.bus = BUS_USB;
    create.vendor = VoiceVendorID;
    create.product = VoiceProductID;
    std::string error;
    if (!FChannel.Send(event, error)) {
        FErrors << "Error: the device could not be created: " << error << '\n';
        return false;
    }
    // Counters restart with each creation, so a device that comes back counts its reports from 0.
    FPresent = true;
    FStarted = false;
    FReports = 0;
    FInfo << "Device created: " << FOptions.Name << " (USB 04b4:f234)" << std::endl;
    return true;
}

bool TVoiceEmulator::Destroy(const char* why) {
    if (!FPresent) {
        return true;
    }
    ReportUnfinished(why);
    // Flags are cleared before the removal is sent, so even a refused removal leaves the device
    // treated as gone, and a second Destroy does nothing.
    FPresent = false;
    FStarted = false;
    FOpened = false;
    uhid_event event{};
    event.type = UHID_DESTROY;
    std::string error;
    if (!FChannel.Send(event, error)) {
        FErrors << "Error: the device could not be removed: " << error << '\n';
        return false;
    }
    FInfo << "Device removed (" << why << ")" << std::endl;
    return true;
}

TVoiceEmulator::EResult TVoiceEmulator::Handle(const uhid_event& event, size_t length) {
    switch (event.type) {
    case UHID_START:
        FStarted = true;
        FInfo << "Device started" << std::endl;
        break;
    case UHID_STOP:
        FStarted = false;
        ReportUnfinished("the kernel stopped the device");
        break;
    case UHID_OPEN:
        FOpened = true;
        FInfo << "Device opened" << std::endl;
        break;
    case UHID_CLOSE:
        // The kernel sends this when the last reader or writer lets go.
        FOpened = false;
        ReportUnfinished("the device was closed");
        FInfo << "Device closed" << std::endl;
        break;
    case UHID_OUTPUT: {
        // The report's bytes that the read really delivered; the rest of `event` is stale.
        const size_t before = size_t(reinterpret_cast<const uint8_t*>(event.u.output.data) -
                                     reinterpret_cast<const uint8_t*>(&event));
        // This is what the read delivered past the start of the report data, capped at the data
        // array. A read of `before` bytes or fewer gives 0, and OnOutput then drops any report
        // that claims bytes.
        const size_t carried =
            std::min(length > before ? length - before : 0, sizeof event.u.output.data);
        OnOutput(event.u.output, carried);
        // Checked after OnOutput, so the Nth report is counted and fed before the device leaves.
        // FLeft stops a recreated device, whose FReports restarts at 0, from leaving again.
        if (FOptions.LeaveAfter != 0 && !FLeft && FReports >= FOptions.LeaveAfter) {
            FLeft = true;
            return Destroy("left after the reports it was to take") ? EResult::Left
                                                                    : EResult::Failed;
        }
        break;
    }
    case UHID_GET_REPORT:
        // A reply that cannot be sent ends the run as Failed.
        return ReplyGetReport(event.u.get_report) ? EResult::Continue : EResult::Failed;
    case UHID_SET_REPORT:
        return ReplySetReport(event.u.set_report) ? EResult::Continue : EResult::Failed;
    default:
        break; // older kernels' events that this device has no use for
    }
    return EResult::Continue;
}

void TVoiceEmulator::OnOutput(const uhid_output_req& output, size_t carried) {
    // Counted before any check, so ignored and dropped reports also count toward --leave-after and
    // appear in the messages.
    ++FReports;
    const size_t size = output.size;
    if (output.rtype != UHID_OUTPUT_REPORT) {
        FErrors << "Error: report " << FReports << " is not an output report; ignored\n";
        return;
    }
    // Only bytes that arrived are read: a size beyond them, or beyond one report, is not to
    // be trusted.
    if (size > carried || size > VoiceReportSize) {
        FErrors << "Error: report " << FReports << " claims " << size << " bytes but carries "
                << std::min(carried, size) << " of at most " << VoiceReportSize << "; dropped\n";
        return;
    }
    // hidraw hands on the report ID byte: 0, since this device has no report IDs.
    if (size != VoiceReportSize || output.data[0] != 0) {
        FErrors << "Error: report " << FReports << " has " << size << " bytes and ID "
                << (size > 0 ? int(output.data[0]) : -1) << ", not 65 bytes with ID 0\n";
        // A wrong size or ID is only reported; anything after the ID byte is still fed. For
        // example, a 40-byte report with ID 0 feeds 39 payload bytes, while a 1-byte report has
        // nothing to feed.
        if (size <= 1) {
            return;
        }
    }
    const uint8_t* payload = output.data + 1;
    // Only a report that begins a stream is checked for its length prefix; one too short to hold
    // the prefix is fed unchecked.
    if (!FAssembler.InStream()) {
        FStreamReports = 0;
        if (size - 1 >= StreamLengthSize) {
            const uint32_t length = DecodeStreamLength(payload);
            // An oversized length is refused before the assembler sees it, so this report starts
            // no stream and the next report is checked again.
            if (length > MaxStreamLength) {
                FErrors << "Error: report " << FReports << " starts a stream of " << length
                        << " bytes, more than " << MaxStreamLength << "; ignored\n";
                return;
            }
        }
    }
    ++FStreamReports;
    FAssembler.Feed(payload, size - 1);
}

void TVoiceEmulator::OnComplete(const std::vector<uint8_t>& data) {
    std::string path;
    // Runs from the assembler's complete event. A failed save is reported and not counted in
    // FSaved.
    if (const TResult saved = FSaver.Save(data, path); !saved) {
        FErrors << "Error: " << saved.Path << ": " << saved.Reason << '\n';
        return;
    }
    ++FSaved;
    FInfo << "Saved " << path << ": " << data.size() << " bytes in " << FStreamReports << " reports"
          << std::endl;
}

void TVoiceEmulator::ReportUnfinished(const char* why) {
    if (!FAssembler.InStream()) {
        return;
    }
    // Taken before Abort, so the message describes the stream as it stood when it was cut off.
    const size_t got = FAssembler.Data().size();
    const uint32_t expected = FAssembler.ExpectedLength();
    FAssembler.Abort();
    FErrors << "Interrupted stream: " << got << " of " << expected << " bytes in " << FStreamReports
            << " reports, then " << why << '\n';
}

bool TVoiceEmulator::ReplyGetReport(const uhid_get_report_req& request) {
    uhid_event reply{};
    reply.type = UHID_GET_REPORT_REPLY;
    uhid_get_report_reply_req& answer = reply.u.get_report_reply;
    // The request's id is echoed so that the reply answers that request.
    answer.id = request.id;
    if (request.rtype == UHID_INPUT_REPORT && request.rnum == 0) {
        // As a USB device without report IDs reads back through hidraw: ID byte 0, then the
        // 64-byte input report, which this device leaves all zero.
        answer.size = 1 + VoiceReportPayload;
    } else {
        answer.err = EIO; // no feature reports, and output reports cannot be read
    }
    std::string error;
    if (!FChannel.Send(reply, error)) {
        FErrors << "Error: a report request could not be answered: " << error << '\n';
        return false;
    }
    return true;
}

bool TVoiceEmulator::ReplySetReport(const uhid_set_report_req& request) {
    // Output reports arrive as UHID_OUTPUT; there are no feature reports to set.
    uhid_event reply{};
    reply.type = UHID_SET_REPORT_REPLY;
    reply.u.set_report_reply.id = request.id;
    // Every set request is refused, whatever it asks.
    reply.u.set_report_reply.err = EIO;
    std::string error;
    if (!FChannel.Send(reply, error)) {
        FErrors << "Error: a report request could not be answered: " << error << '\n';
        return false;
    }
    return true;
}
