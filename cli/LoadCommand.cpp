#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/DeviceOptions.h"
#include "cli/ImportSupport.h"
#include "cli/Interruption.h"
#include "cli/SerialTargets.h"
#include "cli/TransferRunner.h"

#include "audio/AdpcmFiles.h"
#include "audio/LoadPreparation.h"
#include "audio/OutputPaths.h"
#include "hid/qt/QtHidController.h"

#include <QCoreApplication>
#include <QCryptographicHash>

namespace {

THidDevice* FindDevice(const TQtHidController& controller, const QString& path) {
    for (THidDevice* device : controller.Devices()) {
        if (DeviceText(device->Info().Path) == path)
            return device;
    }
    return nullptr;
}

// The paths of the devices to load, in turn; empty after a message when there is none.
QStringList ChooseTargets(const TQtHidController& controller, const QString& named, bool all) {
    if (!named.isEmpty()) {
        const THidDevice* device = FindDevice(controller, named);
        if (device == nullptr) {
            Report(named, QStringLiteral("no such device"));
            return {};
        }
        if (!TDeviceOptions::IsVoiceDevice(*device)) {
            Report(named, QStringLiteral("not a voice device (IDs %1:%2)")
                              .arg(device->VendorID(), 4, 16, QLatin1Char('0'))
                              .arg(device->ProductID(), 4, 16, QLatin1Char('0')));
            return {};
        }
        return {named};
    }
    QStringList targets;
    for (const THidDevice* device : controller.Devices()) {
        if (TDeviceOptions::IsVoiceDevice(*device))
            targets += DeviceText(device->Info().Path);
    }
    if (targets.isEmpty())
        std::fputs("orvane-cli: no voice device attached\n", stderr);
    return all ? targets : targets.mid(0, 1);
}

std::vector<THidDevice*> DevicesAt(const TQtHidController& controller, const QStringList& paths) {
    std::vector<THidDevice*> devices;
    for (const QString& path : paths) {
        if (THidDevice* device = FindDevice(controller, path))
            devices.push_back(device);
    }
    return devices;
}

} // namespace

int RunLoad(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Checks a WAV file, encodes it to the ADPCM file beside it (hello.wav gives hello.adpcm)\n"
        "and sends that file to the first voice device as a report stream headed by its length.\n"
        "A file longer than 524284 bytes (about 131 seconds) is cut to its first 524284 bytes.\n"
        "Progress goes to standard error. Ctrl-C ends the transfer (terminated); so does a\n"
        "device that leaves or fails. Exit 0 when every transfer completed, 1 otherwise.\n"
        "With --all every voice device is loaded at the same time; with --watch also every one\n"
        "that arrives, until Ctrl-C. --serial chooses devices by their USB serial numbers.\n"
        "Messages name a device by its serial number where it has one, otherwise by its path."));
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The source WAV file."));
    const QCommandLineOption device(QStringLiteral("device"),
                                    QStringLiteral("Send to the voice device at <PATH>, as "
                                                   "'orvane-cli devices' lists it."),
                                    QStringLiteral("PATH"));
    const QCommandLineOption all(QStringLiteral("all"),
                                 QStringLiteral("Send to every attached voice device at the same "
                                                "time, each a complete stream."));
    const QCommandLineOption decoded(
        QStringLiteral("decoded"),
        QStringLiteral("After the transfers completed, also write the decoded WAV file from the "
                       "whole ADPCM file: hello_recovered.wav beside the source, or with -o OUT "
                       "beside OUT (OUT without its extension, then _recovered.wav)."));
    const QCommandLineOption convert(
        QStringLiteral("convert"),
        QStringLiteral("When FILE fails the check but is sound in another format, first convert "
                       "it into FILE_8k.wav beside it (as 'orvane-cli convert' does) and load "
                       "that."));
    const QCommandLineOption encoder = EncoderOption();
    const QCommandLineOption adpcmOutput(
        {QStringLiteral("o"), QStringLiteral("adpcm")},
        QStringLiteral("Write the ADPCM file to <FILE> instead of beside the source (for a source "
                       "in a folder that cannot be written)."),
        QStringLiteral("FILE"));
    const QCommandLineOption serial(
        QStringLiteral("serial"),
        QStringLiteral("Send to the voice device whose serial number is <SN>, as 'orvane-cli "
                       "devices' lists it, matched exactly (case and spaces count); repeat it, "
                       "or give SN1,SN2,..., for several at once. With --watch: load only the "
                       "devices with these serials, whenever they arrive, and leave the others "
                       "alone."),
        QStringLiteral("SN"));
    parser.addOptions({device, serial, all, decoded, convert, encoder, adpcmOutput});
    const QCommandLineOption sequential(
        QStringLiteral("sequential"),
        QStringLiteral("With --all or --serial: send to one device after another instead of all "
                       "at once."));
    const QCommandLineOption watch(
        QStringLiteral("watch"),
        QStringLiteral("Send to every voice device attached now and to every one that arrives "
                       "later, as soon as it does, until Ctrl-C; then a summary."));
    const QCommandLineOption count(
        QStringLiteral("count"),
        QStringLiteral("With --watch: start no transfer after <N> completed ones, and end once "
                       "the running ones have."),
        QStringLiteral("N"));
    const QCommandLineOption json(
        QStringLiteral("json"),
        QStringLiteral("Write one JSON object per line on standard output for each transfer's "
                       "result and for the summary."));
    parser.addOptions({sequential, watch, count, json});
    TDeviceOptions deviceOptions(true);
    deviceOptions.AddTo(parser);
    int exitCode = ExitOk;
    const QString command = QStringLiteral("load");
    if (!ParseCommandLine(parser, args, command, exitCode))
        return exitCode;
    if (parser.positionalArguments().size() != 1)
        return UsageError(QStringLiteral("load: expects one FILE"), command);
    if (parser.isSet(device) && parser.isSet(all))
        return UsageError(QStringLiteral("load: --device and --all exclude each other"), command);
    if (parser.isSet(device) && parser.isSet(serial))
        return UsageError(QStringLiteral("load: --device and --serial exclude each other"),
                          command);
    if (parser.isSet(all) && parser.isSet(serial))
        return UsageError(QStringLiteral("load: --all and --serial exclude each other"), command);
    QStringList serials;
    if (!TSerialTargets::Read(parser.values(serial), serials))
        return UsageError(QStringLiteral("load: --serial expects serial numbers, not an empty one"),
                          command);
    if (parser.isSet(watch) && parser.isSet(device))
        return UsageError(QStringLiteral("load: --device and --watch exclude each other"), command);
    if (parser.isSet(watch) && parser.isSet(sequential))
        return UsageError(QStringLiteral("load: --sequential and --watch exclude each other"),
                          command);
    if (parser.isSet(sequential) && !parser.isSet(all) && !parser.isSet(serial))
        return UsageError(QStringLiteral("load: --sequential needs --all or --serial"), command);
    TTransferRunner::TSettings settings;
    settings.Sequential = parser.isSet(sequential);
    settings.Watch = parser.isSet(watch);
    settings.Json = parser.isSet(json);
    if (settings.Watch)
        settings.Serials = serials;
    if (parser.isSet(count)) {
        bool ok = false;
        settings.Count = parser.value(count).toUInt(&ok);
        if (!ok || settings.Count == 0)
            return UsageError(QStringLiteral("load: --count expects a number from 1 up"), command);
        if (!settings.Watch)
            return UsageError(QStringLiteral("load: --count needs --watch"), command);
    }
    if (!deviceOptions.Read(parser, command))
        return ExitUsage;
    TEncoderChoice choice = TEncoderChoice::Reference;
    if (!ReadEncoderChoice(parser, encoder, command, choice))
        return ExitUsage;
    WatchInterruptions();

    // The source is checked and the devices are looked for before anything is written.
    QString source = parser.positionalArguments().first();
    const bool convertFirst =
        parser.isSet(convert) && !CheckWav(source).Passed && IsReadableAudio(NativePath(source));
    if (!convertFirst && !CheckSource(source))
        return ExitFailed;
    const std::unique_ptr<TQtHidController> controller = deviceOptions.Connect();
    QStringList targets;
    std::vector<TSerialTargets::TUnmatched> unmatched;
    if (settings.Watch) {
        for (const THidDevice* attached : controller->Devices()) {
            if (TDeviceOptions::IsVoiceDevice(*attached))
                targets += DeviceText(attached->Info().Path);
        }
    } else if (!serials.isEmpty()) {
        const TSerialTargets chosen(*controller, serials);
        for (const THidDevice* found : chosen.Devices)
            targets += DeviceText(found->Info().Path);
        unmatched = chosen.Unmatched;
        if (targets.isEmpty()) {
            if (settings.Json)
                TTransferRunner::RecordNoDevice(unmatched);
            return ExitFailed;
        }
    } else {
        targets = ChooseTargets(*controller, parser.value(device), parser.isSet(all));
        if (targets.isEmpty()) {
            if (settings.Json)
                TTransferRunner::RecordNoDevice();
            return ExitFailed;
        }
    }
    if (convertFirst) {
        source = ConvertForLoad(source);
        if (source.isEmpty() && InterruptRequested())
            return InterruptExitCode();
        if (source.isEmpty() || !CheckSource(source))
            return ExitFailed;
    }

    const std::string adpcm = parser.isSet(adpcmOutput) ? NativePath(parser.value(adpcmOutput))
                                                        : AdpcmPathFor(NativePath(source));
    // The decoded file goes where the ADPCM file goes: -o names a folder that can be written.
    const std::string wav = parser.isSet(adpcmOutput) ? DecodedWavPathBeside(adpcm)
                                                      : DecodedWavPathFor(NativePath(source));
    TLoadFiles files{NativePath(source), adpcm, {}};
    if (parser.isSet(decoded))
        files.LaterOutputs.push_back(wav);
    QString encoding;
    TStreamPlan plan;
    // The JSON lines carry the file's checksum, taken as it is written rather than read back.
    QCryptographicHash sha256(QCryptographicHash::Sha256);
    TWrittenStream::TTap hash;
    if (settings.Json)
        hash = [&](std::span<const uint8_t> bytes) {
            sha256.addData(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        };
    const TResult prepared = PrepareLoad(
        files,
        [&](TWrittenStream& written) {
            return EncodeWithChoice(source, adpcm, choice, encoding, &written, InterruptToken());
        },
        plan, hash);
    if (prepared.Error == TFileError::Stopped)
        return ReportInterrupted(QStringLiteral("encoding"), adpcm);
    if (prepared.Error == TFileError::IsTheSource) {
        Report(DisplayPath(prepared.Path),
               QStringLiteral("the output would overwrite the source %1").arg(source));
        return ExitFailed;
    }
    if (!prepared) {
        ReportFileFailure(prepared, QStringLiteral("ADPCM"));
        return ExitFailed;
    }
    if (settings.Json)
        settings.Sha256 = QString::fromLatin1(sha256.result().toHex());
    Report(DisplayPath(adpcm), QStringLiteral("%1 bytes, %2, %3")
                                   .arg(plan.FileSize)
                                   .arg(DescribeSamples(plan.FileSize), encoding));
    if (plan.Truncated())
        Report(DisplayPath(adpcm), QStringLiteral("truncating: longer than one transfer carries; "
                                                  "only the first %1 bytes are sent")
                                       .arg(plan.Length));
    if (settings.Watch)
        std::fputs("orvane-cli: watching for voice devices; Ctrl-C ends\n", stderr);
    TTransferRunner runner(*controller, plan, settings);
    for (const TSerialTargets::TUnmatched& each : unmatched)
        runner.Unmatched(each);
    const TLoadSummary summary = runner.Run(DevicesAt(*controller, targets));
    if (settings.Watch || parser.isSet(all) || parser.isSet(serial))
        std::fprintf(stderr, "orvane-cli: %d completed, %d terminated, %d failed%s\n",
                     summary.Completed, summary.Terminated, summary.Failed,
                     summary.Skipped > 0
                         ? QStringLiteral(", %1 skipped").arg(summary.Skipped).toUtf8().constData()
                         : "");
    if (!summary.AllCompleted())
        return ExitFailed;

    if (parser.isSet(decoded)) {
        if (const TResult written = DecodeAdpcmFile(adpcm, wav); !written) {
            Report(DisplayPath(wav), WithReason(QStringLiteral("cannot write the decoded WAV file"),
                                                QString::fromLocal8Bit(written.Reason)));
            return ExitFailed;
        }
        Report(DisplayPath(wav), QStringLiteral("decoded WAV file written"));
    }
    return ExitOk;
}
