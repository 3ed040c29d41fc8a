#include "CliTestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

using namespace clitest;

namespace {

// The libraries the dynamic loader opens for one run, by file name.
QStringList LoadedLibraries(const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ORVANE_CLI_PATH), args);
    EXPECT_TRUE(process.waitForFinished(HangGuardMs));
    EXPECT_EQ(process.exitCode(), 0);
    QStringList files;
    static const QRegularExpression opened(QStringLiteral("file=(\\S+)"));
    for (const QRegularExpressionMatch& match :
         opened.globalMatch(QString::fromLocal8Bit(process.readAllStandardError())))
        files += match.captured(1);
    return files;
}

// A script calls the command line many times: a start that needs no sound codec, speech,
// resampler or window toolkit loads none of them.
TEST(StartupTest, VersionLoadsNoCodecSpeechOrToolkit) {
    const QStringList files = LoadedLibraries({"--version"});
    ASSERT_FALSE(files.isEmpty()) << "LD_DEBUG=files reported nothing";
    EXPECT_TRUE(files.contains(QStringLiteral("libc.so.6"))) << files.join(' ').toStdString();
    for (const char* heavy : {"Qt6", "sndfile", "FLAC", "vorbis", "opus", "mpg123", "espeak",
                              "soxr", "ebur128", "hwy", "icu"}) {
        for (const QString& file : files)
            EXPECT_FALSE(file.contains(QLatin1String(heavy), Qt::CaseInsensitive))
                << file.toStdString();
    }
}

} // namespace
