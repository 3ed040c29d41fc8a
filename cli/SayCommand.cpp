/*
 * Implements the say and voices commands. say checks that it was given exactly one of TEXT or
 * --text-file, and a speed within range. It then reads the text and picks the target name, which
 * --output overrides. When no voice is given, it picks one from the user's locale. Finally it
 * speaks into the target with an interrupt token and prints a summary line. voices prints each
 * installed voice's language and name.
 */
#include "cli/CliSupport.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/ImportSupport.h"
#include "cli/Interruption.h"

#include "audio/FileSystem.h"
#include "import/SpeechNames.h"
#include "import/SpeechSynth.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// The user's language as the system names it: "de_DE.UTF-8", "de_DE".
std::string UserLocale() {
#ifdef _WIN32
    // When the name cannot be had, the fallback is the "C" locale, the same as the POSIX branch.
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) == 0)
        return "C";
    std::string locale;
    // Turns "de-DE" into "de_DE", the form the POSIX environment variables use.
    for (const wchar_t* c = name; *c != 0; ++c)
        locale += *c == L'-' ? '_' : char(*c); // locale names are ASCII
    return locale;
#else
    // The first non-empty variable in this order wins, and a variable set to an empty value counts
    // as unset.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != 0)
            return value;
    }
    return "C";
#endif
}

// The whole file as it is; false with the system's reason.
bool ReadText(const std::string& path, std::string& text, std::string& reason) {
    TFile file;
    const TResult opened = OpenForReading(path, file);
    if (!opened) {
        reason = opened.Reason;
        return false;
    }
    // The file is read in 64 KiB chunks and appended to text, so callers pass an empty string. The
    // bytes are kept as they are, without any UTF-8 check.
    char buffer[65536];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        text.append(buffer, read);
    // fread returns 0 at end of file and on error alike, and ferror tells the two apart.
    if (std::ferror(file.get()) != 0) {
        reason = "cannot read it";
        return false;
    }
    return true;
}

} // namespace

int RunSay(const TArguments& args) {
    TCommandLine parser(
        "say",
        "Speaks TEXT with espeak-ng and writes it as a source file that passes the check\n"
        "(canonical PCM WAV, 8000 Hz, 16-bit mono): by default NAME_8k.wav in the current\n"
        "folder, NAME made of the text's first words, or beside the text file. Prints one line:\n"
        "what was spoken and what it became. 'orvane-cli voices' lists the voices. Exit 0 when\n"
        "the file was written, 1 otherwise.");
    parser.AddPositional("TEXT", "The text to speak.", "TEXT");
    const TCommandOption output{{"o", "output"}, "Write to <OUT>.", "OUT", {}};
    const TCommandOption textFile{
        {"text-file"}, "Speak the UTF-8 text in <F> instead of TEXT.", "F", {}};
    const TCommandOption voice{{"voice"},
                               "The voice (language) to speak with, as 'orvane-cli voices' lists "
                               "it; default: the user's language when there is a voice for it, "
                               "else en.",
                               "V",
                               {}};
    const TCommandOption speed{{"speed"},
                               "Words a minute, 80 to 450; default 175.",
                               "WPM",
                               std::to_string(TSpeechSynth::DefaultSpeed)};
    parser.AddOptions({output, textFile, voice, speed});
    const TImportOptionSet importOptions;
    importOptions.AddTo(parser);
    int exitCode = ExitOk;
    const std::string command = "say";
    if (!parser.ParseCommand(args, exitCode))
        return exitCode;
    const TArguments& positional = parser.Positional();
    // With --text-file no positional argument is allowed, and without it exactly one is needed.
    if (parser.IsSet(textFile) ? !positional.empty() : positional.size() != 1)
        return UsageError("say: expects one TEXT or --text-file F", command);
    uint64_t wordsPerMinute = 0;
    // ReadNumber caps the value at MaxSpeed, and values below MinSpeed are rejected here.
    if (!ReadNumber(parser.Value(speed), TSpeechSynth::MaxSpeed, wordsPerMinute) ||
        wordsPerMinute < uint64_t(TSpeechSynth::MinSpeed))
        return UsageError("say: --speed expects 80 to 450 words a minute", command);
    TImportOptions options;
    if (!importOptions.Read(parser, command, options))
        return ExitUsage;

    std::string text;
    std::string target;
    if (parser.IsSet(textFile)) {
        const std::string path = parser.Value(textFile);
        std::string reason;
        if (!ReadText(path, text, reason)) {
            Report(path, reason);
            return ExitFailed;
        }
        // The default target sits beside the text file, named by ConvertedPathFor.
        target = ConvertedPathFor(path);
    } else {
        text = positional.front();
        target = SpeechFileName(text) + "_8k.wav";
    }
    // --output replaces either default name.
    if (parser.IsSet(output))
        target = parser.Value(output);

    std::string voiceName = parser.Value(voice);
    if (!parser.IsSet(voice)) {
        std::vector<TVoice> voices;
        std::string error;
        // The result is ignored, so an empty voice list goes to DefaultVoiceFor and any failure
        // shows up when speaking.
        TSpeechSynth::Voices(voices, error); // without voices, speaking says why
        voiceName = DefaultVoiceFor(UserLocale(), voices);
    }
    // The stop token goes into the import options, so SpeakInto can notice Ctrl-C while it works.
    WatchInterruptions();
    options.Stop = InterruptToken();
    const TImportReport report =
        TSpeechSynth::SpeakInto(text, voiceName, int(wordsPerMinute), target, options);
    // Stopped is checked before Ok, so an interrupted run is reported as an interruption rather
    // than as an error.
    if (report.Stopped)
        return ReportInterrupted("speaking", target);
    if (!report.Ok) {
        Report(target, report.Error);
        return ExitFailed;
    }
    std::printf("%s: %s\n", target.c_str(), report.Summary().c_str());
    return ExitOk;
}

int RunVoices(const TArguments& args) {
    TCommandLine parser(
        "voices",
        "Lists the installed espeak-ng voices, one a line: the language to give 'say --voice'\n"
        "and the voice's name, separated by a tab.");
    int exitCode = ExitOk;
    const std::string command = "voices";
    if (!parser.ParseCommand(args, exitCode))
        return exitCode;
    // Any positional argument is a usage error, and the message names the first one.
    if (!parser.Positional().empty())
        return UsageError("voices: unexpected argument '" + parser.Positional().front() + "'",
                          command);
    std::vector<TVoice> voices;
    std::string error;
    if (!TSpeechSynth::Voices(voices, error)) {
        Report("voices", error);
        return ExitFailed;
    }
    // Language and name are separated by a tab, one voice per line.
    for (const TVoice& v : voices)
        std::printf("%s\t%s\n", v.Language.c_str(), v.Name.c_str());
    return ExitOk;
}
