#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/ImportSupport.h"
#include "cli/Interruption.h"

#include "import/SpeechNames.h"
#include "import/SpeechSynth.h"

#include <QFile>
#include <QLocale>

#include <cstdio>

int RunSay(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Speaks TEXT with espeak-ng and writes it as a source file that passes the check\n"
        "(canonical PCM WAV, 8000 Hz, 16-bit mono): by default NAME_8k.wav in the current\n"
        "folder, NAME made of the text's first words, or beside the text file. Prints one line:\n"
        "what was spoken and what it became. 'orvane-cli voices' lists the voices. Exit 0 when\n"
        "the file was written, 1 otherwise."));
    parser.addPositionalArgument(QStringLiteral("TEXT"), QStringLiteral("The text to speak."),
                                 QStringLiteral("TEXT"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("Write to <OUT>."), QStringLiteral("OUT"));
    const QCommandLineOption textFile(
        QStringLiteral("text-file"), QStringLiteral("Speak the UTF-8 text in <F> instead of TEXT."),
        QStringLiteral("F"));
    const QCommandLineOption voice(
        QStringLiteral("voice"),
        QStringLiteral("The voice (language) to speak with, as 'orvane-cli voices' lists it; "
                       "default: the user's language when there is a voice for it, else en."),
        QStringLiteral("V"));
    const QCommandLineOption speed(
        QStringLiteral("speed"), QStringLiteral("Words a minute, 80 to 450; default 175."),
        QStringLiteral("WPM"), QString::number(TSpeechSynth::DefaultSpeed));
    parser.addOptions({output, textFile, voice, speed});
    const TImportOptionSet importOptions;
    importOptions.AddTo(parser);
    int exitCode = ExitOk;
    const QString command = QStringLiteral("say");
    if (!ParseCommandLine(parser, args, command, exitCode))
        return exitCode;
    const QStringList positional = parser.positionalArguments();
    if (parser.isSet(textFile) ? !positional.isEmpty() : positional.size() != 1)
        return UsageError(QStringLiteral("say: expects one TEXT or --text-file F"), command);
    bool speedOk = false;
    const int wordsPerMinute = parser.value(speed).toInt(&speedOk);
    if (!speedOk || wordsPerMinute < TSpeechSynth::MinSpeed ||
        wordsPerMinute > TSpeechSynth::MaxSpeed)
        return UsageError(QStringLiteral("say: --speed expects 80 to 450 words a minute"), command);
    TImportOptions options;
    if (!importOptions.Read(parser, command, options))
        return ExitUsage;

    QString text;
    std::string target;
    if (parser.isSet(textFile)) {
        QFile file(parser.value(textFile));
        if (!file.open(QIODevice::ReadOnly)) {
            Report(file.fileName(), file.errorString());
            return ExitFailed;
        }
        text = QString::fromUtf8(file.readAll());
        target = ConvertedPathFor(NativePath(file.fileName()));
    } else {
        text = positional.first();
        target = SpeechFileName(text.toLower().toStdString()) + "_8k.wav";
    }
    if (parser.isSet(output))
        target = NativePath(parser.value(output));

    std::string voiceName = parser.value(voice).toStdString();
    if (!parser.isSet(voice)) {
        std::vector<TVoice> voices;
        std::string error;
        TSpeechSynth::Voices(voices, error); // without voices, speaking says why
        voiceName = DefaultVoiceFor(QLocale::system().name().toStdString(), voices);
    }
    WatchInterruptions();
    options.Stop = InterruptToken();
    const TImportReport report =
        TSpeechSynth::SpeakInto(text.toStdString(), voiceName, wordsPerMinute, target, options);
    if (report.Stopped)
        return ReportInterrupted(QStringLiteral("speaking"), target);
    if (!report.Ok) {
        Report(DisplayPath(target), QString::fromStdString(report.Error));
        return ExitFailed;
    }
    std::printf("%s: %s\n", DisplayPath(target).toLocal8Bit().constData(),
                DescribeImport(report).toLocal8Bit().constData());
    return ExitOk;
}

int RunVoices(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Lists the installed espeak-ng voices, one a line: the language to give 'say --voice'\n"
        "and the voice's name, separated by a tab."));
    int exitCode = ExitOk;
    const QString command = QStringLiteral("voices");
    if (!ParseCommandLine(parser, args, command, exitCode))
        return exitCode;
    if (!parser.positionalArguments().isEmpty())
        return UsageError(
            QStringLiteral("voices: unexpected argument '%1'").arg(parser.positionalArguments()[0]),
            command);
    std::vector<TVoice> voices;
    std::string error;
    if (!TSpeechSynth::Voices(voices, error)) {
        Report(QStringLiteral("voices"), QString::fromStdString(error));
        return ExitFailed;
    }
    for (const TVoice& v : voices)
        std::printf("%s\t%s\n", v.Language.c_str(), v.Name.c_str());
    return ExitOk;
}
