#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/DeviceOptions.h"
#include "cli/ImportSupport.h"
#include "cli/Interruption.h"
#include "cli/StreamSender.h"

#include "audio/OutputPaths.h"
#include "audio/WavHandler.h"
#include "hid/HidController.h"
#include "hid/TransferEngine.h"

#include <QCoreApplication>

namespace {

THidDevice* FindDevice(const THidController& controller, const QString& path) {
    for (THidDevice* device : controller.Devices()) {
        if (device->Info().Path == path)
            return device;
    }
    return nullptr;
}

// The paths of the devices to load, in turn; empty after a message when there is none.
QStringList ChooseTargets(const THidController& controller, const QString& named, bool all) {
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
            targets += device->Info().Path;
    }
    if (targets.isEmpty())
        std::fputs("orvane-cli: no voice device attached\n", stderr);
    return all ? targets : targets.mid(0, 1);
}

// Sends to each target in turn; true when every transfer completed. Ctrl-C stops the rest.
bool SendToEach(THidController& controller, const QStringList& targets, const std::string& adpcm) {
    bool allCompleted = true;
    for (const QString& path : targets) {
        QCoreApplication::processEvents();
        THidDevice* device = FindDevice(controller, path);
        if (device == nullptr) {
            Report(path, QStringLiteral("the device left before its transfer"));
            allCompleted = false;
            continue;
        }
        const TSendResult result = SendStream(controller, device, adpcm);
        allCompleted = allCompleted && result == TSendResult::Completed;
        if (result == TSendResult::Interrupted)
            break;
    }
    return allCompleted;
}

} // namespace

int RunLoad(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Checks a WAV file, encodes it to the ADPCM file beside it (hello.wav gives hello.adpcm)\n"
        "and sends that file to the first voice device as a report stream headed by its length.\n"
        "A file longer than 524284 bytes (about 131 seconds) is cut to its first 524284 bytes.\n"
        "Progress goes to standard error. Ctrl-C ends the transfer (terminated); so does a\n"
        "device that leaves or fails. Exit 0 when every transfer completed, 1 otherwise."));
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The source WAV file."));
    const QCommandLineOption device(QStringLiteral("device"),
                                    QStringLiteral("Send to the voice device at <PATH>, as "
                                                   "'orvane-cli devices' lists it."),
                                    QStringLiteral("PATH"));
    const QCommandLineOption all(QStringLiteral("all"),
                                 QStringLiteral("Send to every attached voice device in turn, "
                                                "each a complete stream."));
    const QCommandLineOption decoded(
        QStringLiteral("decoded"),
        QStringLiteral("After the transfers completed, also write the decoded WAV file "
                       "(hello_recovered.wav) from the whole ADPCM file."));
    const QCommandLineOption convert(
        QStringLiteral("convert"),
        QStringLiteral("When FILE fails the check but is sound in another format, first convert "
                       "it into FILE_8k.wav beside it (as 'orvane-cli convert' does) and load "
                       "that."));
    const QCommandLineOption encoder = EncoderOption();
    parser.addOptions({device, all, decoded, convert, encoder});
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
    if (!deviceOptions.Read(parser, command))
        return ExitUsage;
    TEncoderChoice choice = TEncoderChoice::Reference;
    if (!ReadEncoderChoice(parser, encoder, command, choice))
        return ExitUsage;
    WatchInterruptions();

    QString source = parser.positionalArguments().first();
    if (parser.isSet(convert) && !CheckWav(source).Passed && IsReadableAudio(NativePath(source)))
        source = ConvertForLoad(source);
    if (source.isEmpty() || !CheckSource(source))
        return ExitFailed;
    const std::string adpcm = AdpcmPathFor(NativePath(source));
    QString encoding;
    TTransferEngine plan;
    if (!EncodeWithChoice(source, adpcm, choice, encoding) || !plan.Measure(adpcm)) {
        Report(DisplayPath(adpcm), QStringLiteral("cannot write the ADPCM file"));
        return ExitFailed;
    }
    const uint64_t size = plan.FileSize();
    Report(DisplayPath(adpcm),
           QStringLiteral("%1 bytes, %2, %3").arg(size).arg(DescribeSamples(size), encoding));
    if (plan.Truncated())
        Report(DisplayPath(adpcm), QStringLiteral("truncating: longer than one transfer carries; "
                                                  "only the first %1 bytes are sent")
                                       .arg(plan.Length()));

    const std::unique_ptr<THidController> controller = deviceOptions.Connect();
    const QStringList targets = ChooseTargets(*controller, parser.value(device), parser.isSet(all));
    if (targets.isEmpty() || !SendToEach(*controller, targets, adpcm))
        return ExitFailed;

    if (parser.isSet(decoded)) {
        const std::string wav = DecodedWavPathFor(NativePath(source));
        TWavHandler converter(nullptr, nullptr);
        if (!converter.Adpcm2Wav(adpcm.c_str(), wav.c_str())) {
            Report(DisplayPath(wav), QStringLiteral("cannot write the decoded WAV file"));
            return ExitFailed;
        }
        Report(DisplayPath(wav), QStringLiteral("decoded WAV file written"));
    }
    return ExitOk;
}
