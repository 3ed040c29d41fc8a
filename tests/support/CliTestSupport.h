#pragma once

// Runs orvane-cli as a process and makes the files it works on.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace clitest {

struct TRun {
    bool Exited = false; // ended by itself, neither crashed nor hung
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// Guards against a hang only; no test depends on how long a run takes.
constexpr int HangGuardMs = 300000;

// Runs the program to its end with the arguments, in `workDir` when given.
TRun RunCli(const QStringList& args, const QString& workDir = {});
// Runs any program to its end the same way (orvane-cli under setpriv, for one).
TRun RunProgram(const QString& program, const QStringList& args, const QString& workDir = {},
                int guardMs = HangGuardMs);
// Starts the program without waiting.
void StartCli(QProcess& process, const QStringList& args);
// Reads the started program's standard error into `err` until `done(err)` holds or the program
// ended.
void ReadErrUntil(QProcess& process, QString& err, const std::function<bool(const QString&)>& done);
// Sends `signal` and waits for the program to end, killing it if it hangs; the rest of its
// standard error is added to `err`. False when it had to be killed.
bool SignalAndWait(QProcess& process, int signal, QString& err);

// The header fields a test may change; the defaults make a canonical 16-bit mono file.
struct TWavFormat {
    uint32_t SamplesPerSecond = 8000;
    uint16_t Channels = 1;
    uint16_t BitsPerSample = 16;
    const char* RiffTag = "RIFF";
};
// A WAV file with `samples` 16-bit samples of a varied signal.
void WriteWav(const QString& path, uint32_t samples, const TWavFormat& format = {});
QByteArray ReadAll(const QString& path);
void WriteAll(const QString& path, const QByteArray& data);

// What the audio core makes of the same input, for comparison with the program's files.
QByteArray EncodeInProcess(const QString& wavPath, const QString& scratchPath);
QByteArray DecodeInProcess(const QString& adpcmPath, const QString& scratchPath);

// Lines of text that contain `needle`.
int CountLinesWith(const QString& text, const QString& needle);

class CliTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    QString Path(const QString& name) const { return FDir.filePath(name); }
    QTemporaryDir FDir;
};

} // namespace clitest
