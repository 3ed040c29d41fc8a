/*
 * Runs the command-line program, or any program, as a child process under a hang guard and gathers
 * its exit state and output. A test that talks to a running program calls StartCli, then
 * ReadErrUntil, then SignalAndWait. WriteWav builds a WAV file byte by byte, low byte first.
 * EncodeInProcess and DecodeInProcess run the audio core's file functions directly, so a test can
 * compare their bytes with the program's files.
 */
#include "CliTestSupport.h"

#include "audio/AdpcmFiles.h"

#include <QFile>

#include <csignal>

namespace clitest {

namespace {

// Low byte first: 0x1234 gives 0x34 then 0x12.
void PutU16(QByteArray& out, uint16_t value) {
    out.append(char(value & 0xFF));
    out.append(char(value >> 8));
}

void PutU32(QByteArray& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

} // namespace

TRun RunCli(const QStringList& args, const QString& workDir) {
    return RunProgram(QStringLiteral(ORVANE_CLI_PATH), args, workDir);
}

TRun RunProgram(const QString& program, const QStringList& args, const QString& workDir,
                int guardMs) {
    QProcess process;
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    process.start(program, args);
    EXPECT_TRUE(process.waitForStarted(guardMs)) << "cannot start " << program.toStdString();
    TRun run;
    // A crash ends the wait with CrashExit, so Exited is false after a crash as well as after a
    // hang.
    run.Exited = process.waitForFinished(guardMs) && process.exitStatus() == QProcess::NormalExit;
    if (!run.Exited)
        process.kill();
    // Lets a killed process be reaped before its code and output are read; after a normal end it
    // returns at once.
    process.waitForFinished(HangGuardMs);
    run.ExitCode = process.exitCode();
    run.Out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.Err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

void StartCli(QProcess& process, const QStringList& args) {
    process.start(QStringLiteral(ORVANE_CLI_PATH), args);
    EXPECT_TRUE(process.waitForStarted(HangGuardMs)) << "cannot start " << ORVANE_CLI_PATH;
}

void ReadErrUntil(QProcess& process, QString& err,
                  const std::function<bool(const QString&)>& done) {
    // Checks done before the first read, so a condition already met reads nothing; the loop also
    // stops when no output comes within the guard.
    while (!done(err) && process.state() == QProcess::Running &&
           process.waitForReadyRead(HangGuardMs))
        err += QString::fromLocal8Bit(process.readAllStandardError());
}

bool SignalAndWait(QProcess& process, int signal, QString& err) {
    // A program that has already ended has no id: kill(0) would signal the tests themselves.
    const pid_t pid = pid_t(process.processId());
    // QProcess gives 0 once the process is not running.
    if (pid <= 0) {
        ADD_FAILURE() << "the program ended before the signal";
        err += QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    ::kill(pid, signal);
    const bool exited = process.waitForFinished(HangGuardMs);
    if (!exited) {
        process.kill();
        process.waitForFinished(HangGuardMs);
    }
    err += QString::fromLocal8Bit(process.readAllStandardError());
    return exited;
}

void WriteWav(const QString& path, uint32_t samples, const TWavFormat& format) {
    // Two bytes a sample whatever the format says, so a changed format still gets 16-bit sample
    // data.
    const uint32_t dataLength = samples * 2;
    QByteArray out(format.RiffTag, 4);
    // The RIFF size counts 36 bytes (4 of WAVE, 24 of the fmt chunk, 8 of the data header) plus
    // the samples.
    PutU32(out, dataLength + 36);
    out.append("WAVEfmt ", 8);
    PutU32(out, 16);
    PutU16(out, 1);
    PutU16(out, format.Channels);
    PutU32(out, format.SamplesPerSecond);
    // Byte rate: 8000 * 1 * 16 / 8 = 16000 for the defaults.
    PutU32(out, format.SamplesPerSecond * format.Channels * format.BitsPerSample / 8);
    PutU16(out, uint16_t(format.Channels * format.BitsPerSample / 8));
    PutU16(out, format.BitsPerSample);
    out.append("data", 4);
    PutU32(out, dataLength);
    out.reserve(out.size() + qsizetype(dataLength));
    // A sweep with steps of many sizes, so that the encoder's step index moves both ways.
    for (uint32_t i = 0; i < samples; ++i) {
        // The modulo keeps the value in -30000 to 29999, within int16; i = 1 gives 138 - 30000 =
        // -29862, and i = 2 gives 290 - 30000 = -29710.
        const int32_t value = int32_t((i * i * 7 + i * 131) % 60000) - 30000;
        PutU16(out, uint16_t(int16_t(value)));
    }
    WriteAll(path, out);
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        // Records the failure and returns an empty array, so the test goes on and its comparisons
        // fail.
        return {};
    }
    return file.readAll();
}

void WriteAll(const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(data), data.size());
}

QByteArray EncodeInProcess(const QString& wavPath, const QString& scratchPath) {
    EXPECT_TRUE(EncodeWavFile(QFile::encodeName(wavPath).toStdString(),
                              QFile::encodeName(scratchPath).toStdString(),
                              TEncoderChoice::Reference)
                    .Ok());
    return ReadAll(scratchPath);
}

QByteArray DecodeInProcess(const QString& adpcmPath, const QString& scratchPath) {
    EXPECT_TRUE(DecodeAdpcmFile(QFile::encodeName(adpcmPath).toStdString(),
                                QFile::encodeName(scratchPath).toStdString())
                    .Ok());
    return ReadAll(scratchPath);
}

int CountLinesWith(const QString& text, const QString& needle) {
    int count = 0;
    // Splits on line feeds only; a line with several matches counts once.
    for (const QString& line : text.split(u'\n'))
        count += line.contains(needle) ? 1 : 0;
    return count;
}

} // namespace clitest
