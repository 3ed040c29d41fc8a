/*
 * Implements the preview command, which checks FILE and the options, reads the source WAV and
 * builds a TPreviewSound for the chosen encoder. It prints the quality line measured from that
 * sound, and does so before anything else. Only when --png or --play is given does it load the
 * output library and hand the sound to WriteOutputs. WriteOutputs draws first and plays second,
 * and stops at the first failure. Finish is called on the output whatever WriteOutputs returned.
 */
#include "cli/CliSupport.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/EncoderOption.h"
#include "cli/Interruption.h"
#include "cli/PreviewOutput.h"
#include "cli/PreviewOutputLoader.h"

#include "preview/PreviewFigures.h"
#include "preview/PreviewSound.h"

#include <cstdio>
#include <memory>

namespace {

// Upper bound handed to ReadNumber for both --width and --height, and quoted in their usage error.
constexpr uint64_t MaxImageSide = 20000;

// A positive size no larger than MaxImageSide, or 0.
int ImageSide(const std::string& text) {
    uint64_t value = 0;
    // An unreadable or too large text gives 0, and so does a text of 0 itself. RunPreview treats
    // any 0 as invalid, so 0 never reaches the drawing.
    return ReadNumber(text, MaxImageSide, value) ? int(value) : 0;
}

// Draws and plays, then ends the output's work.
int WriteOutputs(IPreviewOutput& output, const TCommandLine& parser, const TCommandOption& png,
                 const TCommandOption& play, const TPreviewSound& sound, const std::string& source,
                 int width, int height) {
    // The PNG comes before playback, so a failed write returns ExitFailed and nothing is played.
    if (parser.IsSet(png)) {
        const std::string error = output.WritePng(sound, parser.Value(png), width, height);
        if (!error.empty()) {
            Report(parser.Value(png), WithReason("cannot write the PNG file", error));
            return ExitFailed;
        }
    }
    if (parser.IsSet(play)) {
        // Interruption watching has to start before Play, or a Ctrl-C during playback would not
        // reach InterruptRequested.
        WatchInterruptions();
        bool interrupted = false;
        const std::string error = output.Play(sound.Device(), [&interrupted] {
            // Latches the first interrupt, so the stop callback keeps answering true and the flag
            // is still set for the check after Play returns.
            interrupted = interrupted || InterruptRequested();
            return interrupted;
        });
        // An error from Play is reported ahead of the interruption check, so it wins over
        // "playback stopped".
        if (!error.empty()) {
            Report(source, error);
            return ExitFailed;
        }
        // Playback that the user stopped still ends with ExitFailed, which makes the exit code 1.
        if (interrupted) {
            Report(source, "playback stopped");
            return ExitFailed;
        }
    }
    return ExitOk;
}

} // namespace

int RunPreview(const TArguments& args) {
    TCommandLine parser(
        "preview",
        "Makes in memory what a voice device will play of a WAV file (its samples encoded and\n"
        "decoded, cut where one transfer ends) and prints one line: duration, peak level, the\n"
        "SNR of the device's sound against the source, the segmental SNR over 20 ms segments\n"
        "(each clamped to -10..60 dB, silent ones left out) and what the cap cuts, for the\n"
        "encoder a load would use (--encoder). Writes no file unless --png is given. Exit 0 on\n"
        "success, 1 otherwise.");
    parser.AddPositional("FILE", "The source WAV file.", "FILE");
    const TCommandOption play{{"play"},
                              "Play the device's sound on the default audio output and wait "
                              "until it ends (Ctrl-C stops).",
                              {},
                              {}};
    const TCommandOption png{
        {"png"}, "Draw the source and the device's sound into <OUT>.", "OUT", {}};
    const TCommandOption width{{"width"}, "The PNG's width in pixels (default 1200).", "W", "1200"};
    const TCommandOption height{
        {"height"}, "The PNG's height in pixels (default 400).", "H", "400"};
    const TCommandOption encoder = EncoderOption();
    parser.AddOptions({play, png, width, height, encoder});
    int exitCode = ExitOk;
    // A false return means parsing already settled the outcome, and exitCode holds the value to
    // return.
    if (!parser.ParseCommand(args, exitCode))
        return exitCode;
    const TArguments& files = parser.Positional();
    if (files.size() != 1)
        return UsageError("preview: expects one FILE", "preview");
    // Width and height have defaults of "1200" and "400", so this range check runs even when
    // neither option was given.
    const int imageWidth = ImageSide(parser.Value(width));
    const int imageHeight = ImageSide(parser.Value(height));
    if (imageWidth == 0 || imageHeight == 0)
        return UsageError("preview: --width and --height take a number of pixels from 1 to " +
                              std::to_string(MaxImageSide),
                          "preview");
    // Runs after the range check, so a bad number reports the range message even when --png is
    // also missing.
    if ((parser.IsSet(width) || parser.IsSet(height)) && !parser.IsSet(png))
        return UsageError("preview: --width and --height need --png", "preview");

    TEncoderChoice choice = TEncoderChoice::Reference;
    if (!ReadEncoderChoice(parser, encoder, "preview", choice))
        return ExitUsage;

    const std::string source = files.front();
    if (!CheckSource(source))
        return ExitFailed;
    std::vector<int16_t> samples;
    if (const TResult read = TPreviewSound::ReadSource(source, samples); !read) {
        Report(source, WithReason("cannot read it", read.Reason));
        return ExitFailed;
    }
    // The samples are moved into the sound, and the local vector must not be used after this.
    const TPreviewSound sound(std::move(samples), choice);
    // FlushResults pushes the quality line out before the output library is loaded and can write
    // anything itself.
    std::printf("%s\n", QualityLine(MeasurePreview(sound)).c_str());
    FlushResults();

    // Without --png or --play the output library is never loaded.
    if (!parser.IsSet(png) && !parser.IsSet(play))
        return ExitOk;
    std::string error;
    // The loader also calls Start with the verbose flag, so the output is ready for WriteOutputs.
    IPreviewOutput* output = LoadPreviewOutput(VerboseRequested(), error);
    if (!output) {
        Report("preview", error);
        return ExitFailed;
    }
    const int result =
        WriteOutputs(*output, parser, png, play, sound, source, imageWidth, imageHeight);
    // Finish runs on success and on failure alike, before the exit code is returned.
    output->Finish();
    return result;
}
