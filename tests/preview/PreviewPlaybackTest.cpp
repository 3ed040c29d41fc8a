// The preview's player through a real sound server: a private PulseAudio daemon with a null
// sink, whose monitor parec records while the device's sound plays. What was recorded must be
// the device's sound.

#include "preview/PreviewPlayer.h"
#include "preview/PreviewSound.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Guards against a hang only.
constexpr int HangGuardMs = 60000;

// Runs a PulseAudio client tool against the private server; its standard output.
QByteArray Pactl(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral("pactl"), args);
    process.waitForFinished(10000);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
               ? process.readAllStandardOutput()
               : QByteArray();
}

// Polls `ready` every 50 ms until it holds or the guard runs out.
template <class Ready> bool WaitFor(Ready ready) {
    for (int waited = 0; waited < HangGuardMs; waited += 50) {
        if (ready())
            return true;
        QThread::msleep(50);
    }
    return false;
}

// The best normalized cross-correlation of `sound` with `recorded` over every alignment whose
// overlap holds at least `minCovered` of the sound. The recording may start after the sound did.
double BestCorrelation(const std::vector<int16_t>& sound, const std::vector<int16_t>& recorded,
                       double minCovered) {
    double best = -1;
    const auto needed = std::ptrdiff_t(std::ceil(minCovered * double(sound.size())));
    const auto soundSize = std::ptrdiff_t(sound.size());
    const auto recordedSize = std::ptrdiff_t(recorded.size());
    // Sample i of the sound lies at recorded[i + shift].
    for (std::ptrdiff_t shift = needed - soundSize; shift + needed <= recordedSize; ++shift) {
        const std::ptrdiff_t first = std::max<std::ptrdiff_t>(0, -shift);
        const std::ptrdiff_t last = std::min(soundSize, recordedSize - shift);
        if (last - first < needed)
            continue;
        double xy = 0, xx = 0, yy = 0;
        for (std::ptrdiff_t i = first; i < last; ++i) {
            const double x = sound[std::size_t(i)];
            const double y = recorded[std::size_t(i + shift)];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        if (xx > 0 && yy > 0)
            best = std::max(best, xy / std::sqrt(xx * yy));
    }
    return best;
}

// Tones within the band a phone line carries, swelling and fading, as speech does.
std::vector<int16_t> SpeechLike(std::size_t count) {
    std::vector<int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = double(i) / 8000;
        const double envelope = 0.5 - 0.5 * std::cos(2 * M_PI * t * 1.5);
        const double v = std::sin(2 * M_PI * 310 * t) + 0.6 * std::sin(2 * M_PI * 740 * t) +
                         0.4 * std::sin(2 * M_PI * 1230 * t);
        samples[i] = int16_t(std::lround(9000 * envelope * v));
    }
    return samples;
}

class PreviewPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        const QString missing = MissingTool();
        if (!missing.isEmpty())
            GTEST_SKIP() << "no PulseAudio to play through: " << missing.toStdString()
                         << " is not installed (scripts/setup installs it)";
        PrepareServer();
        if (!LateServer())
            StartServer();
    }
    // The tests whose server starts only after the player has looked for one: a process of
    // their own (ctest runs them apart), so that Qt has not met a server before.
    static bool LateServer() {
        return std::string(testing::UnitTest::GetInstance()->current_test_info()->name())
                   .find("Late") != std::string::npos;
    }

    void TearDown() override {
        for (QProcess* process : {&FRecorder, &FServer}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(10000))
                    process->kill();
                process->waitForFinished();
            }
        }
    }

    static QString MissingTool() {
        for (const char* tool : {"pulseaudio", "pactl", "parec"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return QString::fromLatin1(tool);
        }
        return {};
    }

    // The daemon's whole world is the temporary folder: its runtime, state and configuration,
    // its socket, and the clients' configuration, which forbids spawning any other server.
    void PrepareServer() {
        const QString dir = FDir.path();
        const QString socket = FDir.filePath(QStringLiteral("native"));
        QFile script(FDir.filePath(QStringLiteral("orvane-test.pa")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("load-module module-null-sink sink_name=orvane_test "
                                    "rate=48000 channels=2\n"
                                    "set-default-sink orvane_test\n"
                                    "load-module module-native-protocol-unix auth-anonymous=1 "
                                    "socket=%1\n")
                         .arg(socket)
                         .toUtf8());
        script.close();
        QFile client(FDir.filePath(QStringLiteral("client.conf")));
        ASSERT_TRUE(client.open(QIODevice::WriteOnly));
        client.write("autospawn = no\n");
        client.close();

        // Set in this process too: the player and the tools are clients of this server only.
        for (const auto& [name, value] : {
                 std::pair{"HOME", dir},
                 std::pair{"XDG_RUNTIME_DIR", dir},
                 std::pair{"XDG_CONFIG_HOME", dir},
                 std::pair{"PULSE_RUNTIME_PATH", dir},
                 std::pair{"PULSE_STATE_PATH", dir},
                 std::pair{"PULSE_CONFIG_PATH", dir},
                 std::pair{"PULSE_CLIENTCONFIG", client.fileName()},
                 std::pair{"PULSE_SERVER", QStringLiteral("unix:") + socket},
             }) {
            qputenv(name, value.toUtf8());
        }
    }

    void StartServer() {
        FServer.setProcessChannelMode(QProcess::MergedChannels);
        FServer.setStandardInputFile(QProcess::nullDevice());
        // --system=no: root may run it as a user daemon (it warns); -n: no default script.
        FServer.start(QStringLiteral("pulseaudio"),
                      {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                       QStringLiteral("--system=no"), QStringLiteral("--exit-idle-time=-1"),
                       QStringLiteral("--use-pid-file=no"), QStringLiteral("--disallow-exit"),
                       QStringLiteral("--log-target=stderr"), QStringLiteral("-F"),
                       FDir.filePath(QStringLiteral("orvane-test.pa"))});
        const bool up = FServer.waitForStarted(10000) && WaitFor([this] {
                            return FServer.state() == QProcess::Running &&
                                   Pactl({QStringLiteral("info")}).contains("orvane_test");
                        });
        if (!up) {
            FServer.kill();
            FServer.waitForFinished();
            GTEST_SKIP() << "PulseAudio did not start here, so playback cannot be tested; its "
                            "output:\n"
                         << FServer.readAll().toStdString();
        }
    }

    // Records the null sink while the player plays the device's sound; what was recorded
    // must be that sound, and the cursor must have moved through it.
    void PlayAndRecord() {
        const QString raw = FDir.filePath(QStringLiteral("recorded.raw"));
        FRecorder.setStandardOutputFile(raw);
        FRecorder.setStandardInputFile(QProcess::nullDevice());
        FRecorder.start(QStringLiteral("parec"),
                        {QStringLiteral("--device=orvane_test.monitor"),
                         QStringLiteral("--rate=8000"), QStringLiteral("--channels=1"),
                         QStringLiteral("--format=s16le"), QStringLiteral("--raw"),
                         QStringLiteral("--latency-msec=20")});
        ASSERT_TRUE(FRecorder.waitForStarted(10000));
        ASSERT_TRUE(WaitFor([] {
            return !Pactl({QStringLiteral("list"), QStringLiteral("short"),
                           QStringLiteral("source-outputs")})
                        .trimmed()
                        .isEmpty();
        })) << "parec did not start recording";

        ASSERT_EQ(TPreviewPlayer::UnavailableReason(), QString());
        const TPreviewSound sound(SpeechLike(12000));
        TPreviewPlayer player;
        QString failure;
        bool finished = false;
        QEventLoop loop;
        QObject::connect(&player, &TPreviewPlayer::Failed,
                         [&failure](const QString& reason) { failure = reason; });
        QObject::connect(&player, &TPreviewPlayer::Finished, &loop, [&] {
            finished = true;
            loop.quit();
        });
        std::vector<std::size_t> positions;
        QObject::connect(&player, &TPreviewPlayer::PositionChanged,
                         [&positions](std::size_t sample) { positions.push_back(sample); });
        QTimer::singleShot(HangGuardMs, &loop, &QEventLoop::quit);
        ASSERT_TRUE(player.Play(sound.Device())) << failure.toStdString();
        loop.exec();
        ASSERT_TRUE(finished) << "playback never ended";
        EXPECT_EQ(failure, QString());
        EXPECT_FALSE(player.Playing());
        // The cursor moved forward through the sound as it played.
        EXPECT_GE(positions.size(), 5u);
        EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
        ASSERT_FALSE(positions.empty());
        EXPECT_GT(positions.back(), sound.Device().size() / 2);
        EXPECT_LE(positions.back(), sound.Device().size());

        // Let the tail pass through the server's buffers before the recording ends.
        QThread::msleep(500);
        FRecorder.terminate();
        ASSERT_TRUE(FRecorder.waitForFinished(10000));
        const QByteArray bytes = [&raw] {
            QFile file(raw);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        std::vector<int16_t> recorded(std::size_t(bytes.size()) / 2);
        std::memcpy(recorded.data(), bytes.constData(), recorded.size() * 2);
        ASSERT_GE(recorded.size(), sound.Device().size() * 9 / 10)
            << "the recording is shorter than the sound";

        const double correlation = BestCorrelation(sound.Device(), recorded, 0.9);
        RecordProperty("correlation", std::to_string(correlation));
        EXPECT_GE(correlation, 0.95);
    }

    QTemporaryDir FDir;
    QProcess FServer;
    QProcess FRecorder;
};

TEST_F(PreviewPlaybackTest, DeviceSoundReachesTheOutput) {
    PlayAndRecord();
}

// A sound server that starts after the player first looked (a desktop whose server restarted,
// a station where it starts late) is found when Play looks again.
TEST_F(PreviewPlaybackTest, LateServerIsFoundWhenPlayLooksAgain) {
    EXPECT_TRUE(TPreviewPlayer::UnavailableReason().startsWith(QStringLiteral("No audio output")));
    StartServer();
    if (FServer.state() != QProcess::Running)
        return; // skipped inside, with the reason
    PlayAndRecord();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
