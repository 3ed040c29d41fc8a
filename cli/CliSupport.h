#pragma once

#include "audio/AdpcmEncoding.h"
#include "audio/Result.h"
#include "audio/StopToken.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class TWrittenStream;

// Every command ends with one of these.
enum TExitCode : int { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

// Results go to standard output. Flushes it and remembers the first write that failed there (a
// closed or full output, a pipe nobody reads); false when it failed.
bool FlushResults();
// The command's exit code, or ExitFailed after a message when results could not be written.
int CheckResultsWritten(int exitCode);

// --verbose: the libraries underneath may speak on standard error too.
void SetVerbose(bool verbose);
bool VerboseRequested();

// "orvane-cli: SUBJECT: TEXT" on standard error; SUBJECT is usually a file or device path.
void Report(const std::string& subject, const std::string& text);
// The message and a pointer to the help on standard error; returns ExitUsage.
int UsageError(const std::string& text, const std::string& command = {});

// Paths are UTF-8 everywhere; this is the path std::filesystem takes for them.
std::filesystem::path FsPath(const std::string& path);
// "TEXT (REASON)", or TEXT alone when there is no reason.
std::string WithReason(const std::string& text, const std::string& reason);
// Reports a failed file operation on its file: "cannot open: REASON" for an input,
// "cannot write the KIND file (REASON)" for an output (`outputKind` "ADPCM", say).
void ReportFileFailure(const TResult& result, const std::string& outputKind);

// The WAV file check's outcome: the header's value lines (without line ends) and, when the file
// failed, the check's message; one that did not open says why in parentheses.
struct TCheckResult {
    bool Passed = false;
    std::vector<std::string> Values;
    std::string Failure;
};
TCheckResult CheckWav(const std::string& wavPath);
// Runs the check; on failure names the file and the check's message on standard error.
bool CheckSource(const std::string& wavPath);

// "N samples, S.SSS s": what an ADPCM file of that size holds at two samples per byte.
std::string DescribeSamples(uint64_t adpcmBytes);
// A whole number from 0 to `max` written in decimal digits alone, or false.
bool ReadNumber(const std::string& text, uint64_t max, uint64_t& value);

// Writes the ADPCM file with the chosen encoder. `summary` becomes the encoder's name and, for
// the search encoder, the SNR gained over the reference encoder on this file. `written`, when
// given, receives the bytes as they are written. Asked to stop, it ends as Stopped between two
// blocks.
TResult EncodeWithChoice(const std::string& wavPath, const std::string& adpcmPath,
                         TEncoderChoice choice, std::string& summary,
                         TWrittenStream* written = nullptr, const TStopToken& stop = {});
