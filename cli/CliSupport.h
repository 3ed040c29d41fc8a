#pragma once

#include "audio/AdpcmEncoding.h"
#include "audio/Result.h"
#include "audio/StopToken.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

class TWrittenStream;

// Every command ends with one of these.
enum TExitCode : int { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

// Results go to standard output. Flushes it and remembers the first write that failed there (a
// closed or full output, a pipe nobody reads); false when it failed.
bool FlushResults();
// The command's exit code, or ExitFailed after a message when results could not be written.
int CheckResultsWritten(int exitCode);

// "orvane-cli: SUBJECT: TEXT" on standard error; SUBJECT is usually a file or device path.
void Report(const QString& subject, const QString& text);
// The message and a pointer to the help on standard error; returns ExitUsage.
int UsageError(const QString& text, const QString& command = {});

// QCommandLineParser's complaint in the command line's own words: "unknown option '--bogus'".
QString ParserError(const QCommandLineParser& parser);
// -h/--help, without Qt's --help-all (Qt's own options mean nothing to these commands).
QCommandLineOption HelpOption();

// Adds --help, parses a command's arguments (args[0] is the program) and shows the help when
// asked. True when the command should run; otherwise exitCode says how to end.
bool ParseCommandLine(QCommandLineParser& parser, const QStringList& args, const QString& command,
                      int& exitCode);
// The parser's help text with the usage line naming the program (and command), on stdout.
void PrintHelp(const QCommandLineParser& parser, const QString& command);

// The path as the C library needs it.
std::string NativePath(const QString& path);
QString DisplayPath(const std::string& path);
// True when both name an existing file and it is the same one (device and inode), however the
// paths are spelt: hard link, symbolic link, "..".
bool SameFile(const QString& a, const QString& b);
// "TEXT (REASON)", or TEXT alone when there is no reason.
QString WithReason(const QString& text, const QString& reason);
// Reports a failed file operation on its file: "cannot open: REASON" for an input,
// "cannot write the KIND file (REASON)" for an output (`outputKind` "ADPCM", say).
void ReportFileFailure(const TResult& result, const QString& outputKind);

// The WAV file check's outcome: the header's value lines (without line ends) and, when the file
// failed, the check's message; one that did not open says why in parentheses.
struct TCheckResult {
    bool Passed = false;
    QStringList Values;
    QString Failure;
};
TCheckResult CheckWav(const QString& wavPath);
// Runs the check; on failure names the file and the check's message on standard error.
bool CheckSource(const QString& wavPath);

// "N samples, S.SSS s": what an ADPCM file of that size holds at two samples per byte.
QString DescribeSamples(uint64_t adpcmBytes);

// --encoder search|reference, for the commands that write an ADPCM file.
QCommandLineOption EncoderOption();
// The chosen encoder (reference when not given); false after a usage message for any other value.
bool ReadEncoderChoice(const QCommandLineParser& parser, const QCommandLineOption& option,
                       const QString& command, TEncoderChoice& choice);
// Writes the ADPCM file with the chosen encoder. `summary` becomes the encoder's name and, for
// the search encoder, the SNR gained over the reference encoder on this file. `written`, when
// given, receives the bytes as they are written. Asked to stop, it ends as Stopped between two
// blocks.
TResult EncodeWithChoice(const QString& wavPath, const std::string& adpcmPath,
                         TEncoderChoice choice, QString& summary, TWrittenStream* written = nullptr,
                         const TStopToken& stop = {});
