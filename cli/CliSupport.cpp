/*
 * Shared helpers for the command-line tool: messages on standard error, a record of whether
 * results reached standard output, decimal number reading, and wrappers around the WAV check and
 * the encoder. ResultsError keeps the errno of the first failed flush, so that CheckResultsWritten
 * can name it later. Verbose is a process-wide flag that SetVerbose writes and VerboseRequested
 * reads. CheckSource reports through CheckWav, and EncodeWithChoice turns the outcome of
 * EncodeWavFile into a one-line summary.
 */
#include "cli/CliSupport.h"

#include "audio/AdpcmFiles.h"
#include "audio/FileSystem.h"
#include "audio/WavHeader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// DescribeSamples divides its sample count by this rate to get seconds.
constexpr int SamplesPerSecond = 8000;

int ResultsError = 0; // errno of the first failed write to standard output
bool Verbose = false;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

bool FlushResults() {
    // errno is cleared first so that a value left from an earlier call is not mistaken for this
    // flush's failure.
    errno = 0;
    // ferror also catches an earlier failed write whose error indicator is still set, even when
    // this flush succeeds.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    // Only the first failure is kept. EIO stands in when errno says nothing, because zero here
    // means that nothing has failed yet.
    if (ResultsError == 0)
        ResultsError = errno != 0 ? errno : EIO;
    return false;
}

int CheckResultsWritten(int exitCode) {
    if (FlushResults())
        return exitCode;
    Report("standard output", WithReason("cannot write the results", std::strerror(ResultsError)));
    // A command that has already failed keeps its own code, so ExitUsage stays 2. Only a success
    // turns into ExitFailed.
    return exitCode == ExitOk ? ExitFailed : exitCode;
}

void SetVerbose(bool verbose) {
    Verbose = verbose;
}

bool VerboseRequested() {
    return Verbose;
}

void Report(const std::string& subject, const std::string& text) {
    std::fputs(("orvane-cli: " + subject + ": " + text + "\n").c_str(), stderr);
}

int UsageError(const std::string& text, const std::string& command) {
    const std::string help =
        command.empty() ? "orvane-cli --help" : "orvane-cli " + command + " --help";
    std::fputs(("orvane-cli: " + text + "\nTry '" + help + "' for more information.\n").c_str(),
               stderr);
    return ExitUsage;
}

std::filesystem::path FsPath(const std::string& path) {
#ifdef _WIN32
    // Built from a u8string, the path reads the bytes as UTF-8 rather than in the narrow code page
    // that a plain std::string would use on Windows.
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
#else
    return std::filesystem::path(path);
#endif
}

std::string WithReason(const std::string& text, const std::string& reason) {
    // For example, ("cannot open", "") gives "cannot open", and ("cannot open", "No such file")
    // gives "cannot open (No such file)".
    return reason.empty() ? text : text + " (" + reason + ")";
}

void ReportFileFailure(const TResult& result, const std::string& outputKind) {
    // A SourceChanged reason is reported as it stands, a read failure is prefixed with "cannot
    // open: ", and every other error is taken as a failed write of the output.
    if (result.Error == TFileError::SourceChanged)
        Report(result.Path, result.Reason);
    else if (result.Error == TFileError::CannotRead)
        Report(result.Path, "cannot open: " + result.Reason);
    else
        Report(result.Path, WithReason("cannot write the " + outputKind + " file", result.Reason));
}

TCheckResult CheckWav(const std::string& wavPath) {
    const TWavHeaderInfo header = ReadWavHeader(wavPath.c_str());
    TCheckResult result;
    result.Passed = header.Passed();
    // Value lines are kept even when the check failed, as long as the header gave any.
    if (header.HasValues())
        result.Values = WavHeaderValues(header);
    if (!result.Passed)
        result.Failure = WavFaultText(header.Fault());
    // The check's own text says only that the file did not open; the command line says why.
    if (!result.Passed && header.Fault() == TWavFault::CantOpen)
        result.Failure = WithReason(result.Failure, header.OpenProblem);
    return result;
}

bool CheckSource(const std::string& wavPath) {
    const TCheckResult result = CheckWav(wavPath);
    if (!result.Passed)
        Report(wavPath, result.Failure);
    return result.Passed;
}

std::string DescribeSamples(uint64_t adpcmBytes) {
    // Each ADPCM byte holds two 4-bit samples, so 1000 bytes give 2000 samples and "0.250 s" at
    // 8000 per second.
    const uint64_t samples = adpcmBytes * 2;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", double(samples) / SamplesPerSecond);
    return std::to_string(samples) + " samples, " + seconds + " s";
}

// Leading and trailing blanks and one leading '+' are accepted, while a '-', an empty text or any
// other character gives false. The overflow test runs before each step: with max 255, value 25 and
// digit 6 give (255-6)/10 = 24 < 25, so 256 is refused, while digit 5 gives 25 and 255 passes.
bool ReadNumber(const std::string& text, uint64_t max, uint64_t& value) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    if (begin < end && text[begin] == '+')
        ++begin;
    if (begin == end)
        return false;
    // value is written before all the digits are checked, so on false it may hold a partial number
    // and must not be used.
    value = 0;
    for (size_t i = begin; i < end; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        const auto digit = uint64_t(c - '0');
        if (value > (max - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

TResult EncodeWithChoice(const std::string& wavPath, const std::string& adpcmPath,
                         TEncoderChoice choice, std::string& summary, TWrittenStream* written,
                         const TStopToken& stop) {
    // Only the search encoder fills the figures, so the reference encoder gets a null pointer
    // instead.
    const bool search = choice == TEncoderChoice::Search;
    TEncodingFigures figures;
    TResult encoded =
        EncodeWavFile(wavPath, adpcmPath, choice, search ? &figures : nullptr, {}, written, stop);
    if (search) {
        char gain[32];
        // printf writes the minus itself, so only a '+' is added for a gain of zero or more: 1.5
        // shows as "+1.50" and -0.25 as "-0.25".
        std::snprintf(gain, sizeof gain, "%s%.2f", figures.GainDb() >= 0 ? "+" : "",
                      figures.GainDb());
        // summary is set even when the encoding failed or was stopped, and callers tell which from
        // the returned result.
        summary = std::string("search encoder, SNR ") + gain + " dB over the reference encoder";
    } else {
        summary = "reference encoder";
    }
    return encoded;
}
