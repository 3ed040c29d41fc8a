/*
 * Implements the load command: a WAV file is checked, optionally converted, encoded into an ADPCM
 * file and streamed to one or more voice devices through TTransferRunner. All option conflicts are
 * rejected first as usage errors. Then the source is checked and the controller connected, so the
 * targets are known before any file is written. Targets come from one of three branches: every
 * attached voice device for --watch, the --serial matches, or ChooseTargets for --device, --all or
 * the first device. They are held as paths and turned back into devices just before the run; the
 * decoded WAV is written only after every transfer completed.
 */
#include "cli/CliSupport.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/DeviceOptions.h"
#include "cli/EncoderOption.h"
#include "cli/ImportSupport.h"
#include "cli/Interruption.h"
#include "cli/SerialTargets.h"
#include "cli/Sha256.h"
#include "cli/TransferRunner.h"

#include "audio/AdpcmFiles.h"
#include "audio/LoadPreparation.h"
#include "audio/OutputPaths.h"
#include "hid/HidController.h"
#include "hid/HidEventLoop.h"

#include <cstdio>

namespace {

// Four zero-padded lowercase hex digits, the form the devices command prints IDs in.
std::string Hex4(uint16_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", unsigned(id));
    return text;
}

// A linear search by exact path that returns the first device with that path, or null.
THidDevice* FindDevice(const THidController& controller, const std::string& path) {
    for (THidDevice* device : controller.Devices()) {
        if (device->Info().Path == path)
            return device;
    }
    return nullptr;
}

// The paths of the devices to load, in turn; empty after a message when there is none.
std::vector<std::string> ChooseTargets(const THidController& controller, const std::string& named,
                                       bool all) {
    // A named device is taken alone, never joined by others or trimmed by --all, and a device with
    // other IDs is refused instead of being sent to.
    if (!named.empty()) {
        const THidDevice* device = FindDevice(controller, named);
        if (device == nullptr) {
            Report(named, "no such device");
            return {};
        }
        if (!TDeviceOptions::IsVoiceDevice(*device)) {
            Report(named, "not a voice device (IDs " + Hex4(device->VendorID()) + ":" +
                              Hex4(device->ProductID()) + ")");
            return {};
        }
        return {named};
    }
    std::vector<std::string> targets;
    for (const THidDevice* device : controller.Devices()) {
        if (TDeviceOptions::IsVoiceDevice(*device))
            targets.push_back(device->Info().Path);
    }
    // Only the message is printed here; the empty vector is returned as usual, and the caller
    // treats it as the failure.
    if (targets.empty())
        std::fputs("orvane-cli: no voice device attached\n", stderr);
    // Without --all only the first voice device in the controller's order is kept: three attached
    // give one target.
    if (!all && targets.size() > 1)
        targets.resize(1);
    return targets;
}

// A path that no device has any more is left out, so the result can be shorter than paths and even
// empty.
std::vector<THidDevice*> DevicesAt(const THidController& controller,
                                   const std::vector<std::string>& paths) {
    std::vector<THidDevice*> devices;
    for (const std::string& path : paths) {
        if (THidDevice* device = FindDevice(controller, path))
            devices.push_back(device);
    }
    return devices;
}

} // namespace

int RunLoad(const TArguments& args) {
    TCommandLine parser(
        "load",
        "Checks a WAV file, encodes it to the ADPCM file beside it (hello.wav gives hello.adpcm)\n"
        "and sends that file to the first voice device as a report stream headed by its length.\n"
        "A file longer than 524284 bytes (about 131 seconds) is cut to its first 524284 bytes.\n"
        "Progress goes to standard error. Ctrl-C ends the transfer (terminated); so does a\n"
        "device that leaves or fails. Exit 0 when every transfer completed, 1 otherwise.\n"
        "With --all every voice device is loaded at the same time; with --watch also every one\n"
        "that arrives, until Ctrl-C. --serial chooses devices by their USB serial numbers.\n"
        "Messages name a device by its serial number where it has one, otherwise by its path.");
    parser.AddPositional("FILE", "The source WAV file.", "FILE");
    const TCommandOption device{
        {"device"},
        "Send to the voice device at <PATH>, as 'orvane-cli devices' lists it.",
        "PATH",
        {}};
    const TCommandOption all{
        {"all"},
        "Send to every attached voice device at the same time, each a complete stream.",
        {},
        {}};
    const TCommandOption decoded{
        {"decoded"},
        "After the transfers completed, also write the decoded WAV file from the whole ADPCM "
        "file: hello_recovered.wav beside the source, or with -o OUT beside OUT (OUT without its "
        "extension, then _recovered.wav).",
        {},
        {}};
    const TCommandOption convert{
        {"convert"},
        "When FILE fails the check but is sound in another format, first convert it into "
        "FILE_8k.wav beside it (as 'orvane-cli convert' does) and load that.",
        {},
        {}};
    const TCommandOption encoder = EncoderOption();
    const TCommandOption adpcmOutput{{"o", "adpcm"},
                                     "Write the ADPCM file to <FILE> instead of beside the "
                                     "source (for a source in a folder that cannot be written).",
                                     "FILE",
                                     {}};
    const TCommandOption serial{
        {"serial"},
        "Send to the voice device whose serial number is <SN>, as 'orvane-cli devices' lists it, "
        "matched exactly (case and spaces count); repeat it, or give SN1,SN2,..., for several "
        "at once. With --watch: load only the devices with these serials, whenever they arrive, "
        "and leave the others alone.",
        "SN",
        {}};
    parser.AddOptions({device, serial, all, decoded, convert, encoder, adpcmOutput});
    const TCommandOption sequential{
        {"sequential"},
        "With --all or --serial: send to one device after another instead of all at once.",
        {},
        {}};
    const TCommandOption watch{{"watch"},
                               "Send to every voice device attached now and to every one that "
                               "arrives later, as soon as it does, until Ctrl-C; then a summary.",
                               {},
                               {}};
    const TCommandOption count{{"count"},
                               "With --watch: start no transfer after <N> completed ones, and "
                               "end once the running ones have.",
                               "N",
                               {}};
    const TCommandOption json{{"json"},
                              "Write one JSON object per line on standard output for each "
                              "transfer's result and for the summary.",
                              {},
                              {}};
    parser.AddOptions({sequential, watch, count, json});
    TDeviceOptions deviceOptions(true);
    deviceOptions.AddTo(parser);
    int exitCode = ExitOk;
    const std::string command = "load";
    if (!parser.ParseCommand(args, exitCode))
        return exitCode;
    if (parser.Positional().size() != 1)
        return UsageError("load: expects one FILE", command);
    if (parser.IsSet(device) && parser.IsSet(all))
        return UsageError("load: --device and --all exclude each other", command);
    if (parser.IsSet(device) && parser.IsSet(serial))
        return UsageError("load: --device and --serial exclude each other", command);
    if (parser.IsSet(all) && parser.IsSet(serial))
        return UsageError("load: --all and --serial exclude each other", command);
    std::vector<std::string> serials;
    // Read splits repeated and comma-separated values; its false result is reported as an empty
    // serial. Without --serial, serials stays empty.
    if (!TSerialTargets::Read(parser.Values(serial), serials))
        return UsageError("load: --serial expects serial numbers, not an empty one", command);
    if (parser.IsSet(watch) && parser.IsSet(device))
        return UsageError("load: --device and --watch exclude each other", command);
    if (parser.IsSet(watch) && parser.IsSet(sequential))
        return UsageError("load: --sequential and --watch exclude each other", command);
    // Without --all or --serial there is only ever one target, so ordering the transfers would
    // mean nothing.
    if (parser.IsSet(sequential) && !parser.IsSet(all) && !parser.IsSet(serial))
        return UsageError("load: --sequential needs --all or --serial", command);
    TTransferRunner::TSettings settings;
    settings.Sequential = parser.IsSet(sequential);
    settings.Watch = parser.IsSet(watch);
    settings.Json = parser.IsSet(json);
    // For --watch the serials go to the runner to filter devices as they arrive; otherwise they
    // choose the targets below and the runner never sees them.
    if (settings.Watch)
        settings.Serials = serials;
    if (parser.IsSet(count)) {
        uint64_t value = 0;
        // The value must fit the unsigned field, from 1 to UINT32_MAX. It is checked before the
        // --watch requirement, so a bad number is reported first.
        if (!ReadNumber(parser.Value(count), UINT32_MAX, value) || value == 0)
            return UsageError("load: --count expects a number from 1 up", command);
        settings.Count = unsigned(value);
        if (!settings.Watch)
            return UsageError("load: --count needs --watch", command);
    }
    if (!deviceOptions.Read(parser, command))
        return ExitUsage;
    TEncoderChoice choice = TEncoderChoice::Reference;
    if (!ReadEncoderChoice(parser, encoder, command, choice))
        return ExitUsage;
    // Installed only after every usage check, so those errors and the checks below are never held
    // back by a pending interrupt.
    WatchInterruptions();

    // The source is checked and the devices are looked for before anything is written.
    std::string source = parser.Positional().front();
    // Conversion is chosen only when the check fails and the file is still readable audio. A
    // passing WAV is loaded as it is even with --convert, and a file that is neither goes to
    // CheckSource, which rejects it.
    const bool convertFirst =
        parser.IsSet(convert) && !CheckWav(source).Passed && IsReadableAudio(source);
    if (!convertFirst && !CheckSource(source))
        return ExitFailed;
    THidEventLoop loop;
    const std::unique_ptr<THidController> controller = deviceOptions.Connect(loop);
    std::vector<std::string> targets;
    std::vector<TSerialTargets::TUnmatched> unmatched;
    // --watch starts with every voice device attached now; a --serial filter is applied later, by
    // the runner.
    if (settings.Watch) {
        for (const THidDevice* attached : controller->Devices()) {
            if (TDeviceOptions::IsVoiceDevice(*attached))
                targets.push_back(attached->Info().Path);
        }
    } else if (!serials.empty()) {
        const TSerialTargets chosen(*controller, serials);
        for (const THidDevice* found : chosen.Devices)
            targets.push_back(found->Info().Path);
        unmatched = chosen.Unmatched;
        if (targets.empty()) {
            // With --json even a run with no target writes a line, which carries the serials that
            // matched nothing.
            if (settings.Json)
                TTransferRunner::RecordNoDevice(unmatched);
            return ExitFailed;
        }
    } else {
        targets = ChooseTargets(*controller, parser.Value(device), parser.IsSet(all));
        if (targets.empty()) {
            if (settings.Json)
                TTransferRunner::RecordNoDevice();
            return ExitFailed;
        }
    }
    // Conversion runs only once there are targets, so no _8k.wav file is made when there is
    // nowhere to send it.
    if (convertFirst) {
        source = ConvertForLoad(source);
        // ConvertForLoad returns empty both after an interrupt and after an error;
        // InterruptRequested picks the exit code.
        if (source.empty() && InterruptRequested())
            return InterruptExitCode();
        // The converted file is checked like any given source before it is encoded.
        if (source.empty() || !CheckSource(source))
            return ExitFailed;
    }

    const std::string adpcm =
        parser.IsSet(adpcmOutput) ? parser.Value(adpcmOutput) : AdpcmPathFor(source);
    // The decoded file goes where the ADPCM file goes: -o names a folder that can be written.
    const std::string wav =
        parser.IsSet(adpcmOutput) ? DecodedWavPathBeside(adpcm) : DecodedWavPathFor(source);
    TLoadFiles files{source, adpcm, {}};
    if (parser.IsSet(decoded))
        files.LaterOutputs.push_back(wav);
    std::string encoding;
    TStreamPlan plan;
    // The JSON lines carry the file's checksum, taken as it is written rather than read back.
    TSha256 sha256;
    TWrittenStream::TTap hash;
    // The tap is set only for --json; otherwise hash stays empty.
    if (settings.Json)
        hash = [&sha256](std::span<const uint8_t> bytes) { sha256.Add(bytes); };
    // PrepareLoad runs the lambda to write the ADPCM file and fills plan; the encoder stops
    // between blocks once the interrupt token is set.
    const TResult prepared = PrepareLoad(
        files,
        [&](TWrittenStream& written) {
            return EncodeWithChoice(source, adpcm, choice, encoding, &written, InterruptToken());
        },
        plan, hash);
    if (prepared.Error == TFileError::Stopped)
        return ReportInterrupted("encoding", adpcm);
    // prepared.Path names the output that would take the source's place.
    if (prepared.Error == TFileError::IsTheSource) {
        Report(prepared.Path, "the output would overwrite the source " + source);
        return ExitFailed;
    }
    if (!prepared) {
        ReportFileFailure(prepared, "ADPCM");
        return ExitFailed;
    }
    // The digest covers every byte only once the write has succeeded, so it is read here rather
    // than inside the tap.
    if (settings.Json)
        settings.Sha256 = sha256.HexDigest();
    Report(adpcm, std::to_string(plan.FileSize) + " bytes, " + DescribeSamples(plan.FileSize) +
                      ", " + encoding);
    // plan.Length is what is sent, while FileSize stays the whole file: 600000 bytes give a
    // 524284-byte stream.
    if (plan.Truncated())
        Report(adpcm, "truncating: longer than one transfer carries; only the first " +
                          std::to_string(plan.Length) + " bytes are sent");
    if (settings.Watch)
        std::fputs("orvane-cli: watching for voice devices; Ctrl-C ends\n", stderr);
    TTransferRunner runner(*controller, loop, plan, settings);
    // Serials that found no device are passed on before Run; unmatched is only filled for --serial
    // without --watch.
    for (const TSerialTargets::TUnmatched& each : unmatched)
        runner.Unmatched(each);
    // Targets become devices only now, and any path the controller no longer lists is dropped by
    // DevicesAt.
    const TLoadSummary summary = runner.Run(DevicesAt(*controller, targets));
    // The summary line is printed only in the modes that can run several transfers; a plain
    // single-device load prints none.
    if (settings.Watch || parser.IsSet(all) || parser.IsSet(serial))
        std::fprintf(stderr, "orvane-cli: %d completed, %d terminated, %d failed%s\n",
                     summary.Completed, summary.Terminated, summary.Failed,
                     summary.Skipped > 0
                         ? (", " + std::to_string(summary.Skipped) + " skipped").c_str()
                         : "");
    // A run that did not fully complete returns 1 and writes no decoded file.
    if (!summary.AllCompleted())
        return ExitFailed;

    if (parser.IsSet(decoded)) {
        // Decoded from the whole ADPCM file, including the part beyond a truncated stream, so it
        // can be longer than what the devices received.
        if (const TResult written = DecodeAdpcmFile(adpcm, wav); !written) {
            Report(wav, WithReason("cannot write the decoded WAV file", written.Reason));
            return ExitFailed;
        }
        Report(wav, "decoded WAV file written");
    }
    return ExitOk;
}
