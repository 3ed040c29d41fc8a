#include "CliTestSupport.h"

#include "SmallDisk.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace clitest;

namespace {

// Generous: a run that blocks on a FIFO or spins on /dev/zero fails here instead of hanging the
// suite; a working run takes a fraction of it.
constexpr int GuardMs = 60000;

QString Reason(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// Paths that turn up on real desks, each refused with a message that says why, without touching
// the source, leaving a partial or temporary file, or blocking.
class FileSafetyTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        // Readable by an unprivileged user, for the cases that run the program as one.
        ASSERT_TRUE(QFile::setPermissions(
            FDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                             QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
        WriteWav(Path("src.wav"), 4000);
        WriteWav(Path("big.wav"), 100000); // 50000 ADPCM bytes, more than the small disk holds
        QByteArray adpcm;
        for (int i = 0; i < 10000; ++i)
            adpcm.append(char((i * 37) & 0xFF));
        WriteAll(Path("src.adpcm"), adpcm);
        ASSERT_EQ(::link(Native("src.wav"), Native("hard.adpcm")), 0);
        ASSERT_EQ(::link(Native("src.adpcm"), Native("hard.wav")), 0);
        ASSERT_EQ(::symlink("src.wav", Native("soft.adpcm")), 0);
        ASSERT_EQ(::symlink("src.adpcm", Native("soft.wav")), 0);
        ASSERT_TRUE(QDir(FDir.path()).mkdir("sub"));
        ASSERT_EQ(::mkfifo(Native("fifo"), 0644), 0);
        ASSERT_EQ(::symlink("loop-b", Native("loop-a")), 0);
        ASSERT_EQ(::symlink("loop-a", Native("loop-b")), 0);
        ASSERT_TRUE(QDir(FDir.path()).mkdir("disk"));
        Disk = std::make_unique<TSmallDisk>(Path("disk").toStdString(), 16 * 1024);
        // Sparse: a length past what a WAV header can describe, without the room on disk.
        WriteAll(Path("huge.adpcm"), {});
        ASSERT_EQ(::truncate(Native("huge.adpcm"), off_t(1) << 30), 0);
        Sources = {{Path("src.wav"), ReadAll(Path("src.wav"))},
                   {Path("src.adpcm"), ReadAll(Path("src.adpcm"))}};
    }
    void TearDown() override { Disk.reset(); }

    const char* Native(const QString& name) {
        FNative = QFile::encodeName(Path(name));
        return FNative.constData();
    }
    // Every name in the folder and below, with the kind of each, to see any file that appears.
    QStringList Listing() const {
        QStringList names;
        QDirIterator it(FDir.path(),
                        QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info(path);
            names += QDir(FDir.path()).relativeFilePath(path) + (info.isSymLink() ? "@" : "") +
                     (info.isDir() ? "/" : "");
        }
        names.sort();
        return names;
    }
    void ExpectUntouched(const QStringList& before) {
        for (const auto& [path, bytes] : Sources)
            EXPECT_EQ(ReadAll(path), bytes) << path.toStdString();
        EXPECT_EQ(Listing(), before);
        struct stat st {};
        EXPECT_EQ(::stat(Native("fifo"), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
    }

    struct TCase {
        QString Name;
        QStringList Args;
        QString Message; // the whole of standard error after "orvane-cli: "
        bool NeedsDisk = false;
    };
    void RunCases(const std::vector<TCase>& cases, const QString& program = {},
                  const QStringList& prefix = {}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Name.toStdString());
            if (c.NeedsDisk && !Disk->Mounted()) {
                std::printf("  (%s skipped: mounting a small tmpfs needs root)\n",
                            qPrintable(c.Name));
                continue;
            }
            const QStringList before = Listing();
            const TRun run = program.isEmpty() ? RunProgram(ORVANE_CLI_PATH, c.Args, {}, GuardMs)
                                               : RunProgram(program, prefix + c.Args, {}, GuardMs);
            EXPECT_TRUE(run.Exited) << "did not end by itself";
            EXPECT_EQ(run.ExitCode, 1);
            EXPECT_EQ(run.Err.toStdString(), ("orvane-cli: " + c.Message + "\n").toStdString());
            ExpectUntouched(before);
        }
    }

    std::unique_ptr<TSmallDisk> Disk;
    std::vector<std::pair<QString, QByteArray>> Sources;
    QByteArray FNative;
};

TEST_F(FileSafetyTest, RefusesWhatWouldLoseDataOrHang) {
    const QString src = Path("src.wav");
    const QString adpcm = Path("src.adpcm");
    const QString fifo = Path("fifo");
    const QString loop = Path("loop-a");
    const QString sub = Path("sub");
    const QString fifoWhy = QStringLiteral("(a FIFO, not a regular file)");
    const QString folderWhy = QStringLiteral("(a folder, not a regular file)");
    const QString loopWhy = "(" + Reason(ELOOP) + ")";
    const QString fullWhy = "(" + Reason(ENOSPC) + ")";
    const std::vector<TCase> cases = {
        // The output is the source under another name.
        {"encode onto a hard link",
         {"encode", src, "-o", Path("hard.adpcm")},
         Path("hard.adpcm") + ": the output would overwrite the source " + src},
        {"encode onto a symbolic link",
         {"encode", src, "-o", Path("soft.adpcm")},
         Path("soft.adpcm") + ": the output would overwrite the source " + src},
        {"encode onto a .. path",
         {"encode", src, "-o", Path("sub/../src.wav")},
         Path("sub/../src.wav") + ": the output would overwrite the source " + src},
        {"decode onto a hard link",
         {"decode", adpcm, "-o", Path("hard.wav")},
         Path("hard.wav") + ": the output would overwrite the source " + adpcm},
        {"decode onto a symbolic link",
         {"decode", adpcm, "-o", Path("soft.wav")},
         Path("soft.wav") + ": the output would overwrite the source " + adpcm},
        {"decode onto a .. path",
         {"decode", Path("sub/../src.adpcm"), "-o", adpcm},
         adpcm + ": the output would overwrite the source " + Path("sub/../src.adpcm")},
        // Sources that are not regular files are refused at once.
        {"check a FIFO", {"check", fifo}, fifo + ": Can't open selected file " + fifoWhy},
        {"encode a FIFO", {"encode", fifo}, fifo + ": Can't open selected file " + fifoWhy},
        {"decode a FIFO", {"decode", fifo}, fifo + ": cannot open: a FIFO, not a regular file"},
        {"decode /dev/zero",
         {"decode", "/dev/zero", "-o", Path("zero.wav")},
         "/dev/zero: cannot open: a device, not a regular file"},
        {"check a folder", {"check", sub}, sub + ": Can't open selected file " + folderWhy},
        {"decode a folder", {"decode", sub}, sub + ": cannot open: a folder, not a regular file"},
        {"check a loop of links", {"check", loop}, loop + ": Can't open selected file " + loopWhy},
        {"decode a loop of links", {"decode", loop}, loop + ": cannot open: " + Reason(ELOOP)},
        // Outputs that are not regular files are never replaced.
        {"encode onto a FIFO",
         {"encode", src, "-o", fifo},
         fifo + ": cannot write the ADPCM file " + fifoWhy},
        {"decode onto a FIFO",
         {"decode", adpcm, "-o", fifo},
         fifo + ": cannot write the WAV file " + fifoWhy},
        {"encode onto a folder",
         {"encode", src, "-o", sub},
         sub + ": cannot write the ADPCM file " + folderWhy},
        {"encode onto a device",
         {"encode", src, "-o", "/dev/full"},
         "/dev/full: cannot write the ADPCM file (a device, not a regular file)"},
        {"encode onto a loop of links",
         {"encode", src, "-o", loop},
         loop + ": cannot write the ADPCM file " + loopWhy},
        // Too long for a WAV header: refused rather than wrapped.
        {"decode a file whose WAV would not fit a header",
         {"decode", Path("huge.adpcm"), "-o", Path("huge.wav")},
         Path("huge.adpcm") + ": too long to decode: 1073741824 bytes would make more WAV data "
                              "than a WAV header can describe (at most 1073741814 bytes)"},
        // A disk that fills up: the partial file goes.
        {"encode onto a full disk",
         {"encode", Path("big.wav"), "-o", Path("disk/big.adpcm")},
         Path("disk/big.adpcm") + ": cannot write the ADPCM file " + fullWhy,
         true},
        {"decode onto a full disk",
         {"decode", adpcm, "-o", Path("disk/src.wav")},
         Path("disk/src.wav") + ": cannot write the WAV file " + fullWhy,
         true},
    };
    RunCases(cases);
}

// A full disk leaves an earlier output as it was, and a later run with room replaces it whole.
// Where the results go: nowhere (closed), a full device, a pipe whose reader has gone.
enum class TSink { Closed, Full, BrokenPipe };

// Runs orvane-cli with standard output on `sink` and standard error in `errPath`; the exit code,
// or -1 when it did not end by itself.
int RunIntoSink(const QStringList& args, TSink sink, const std::string& errPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeEnds[2] = {-1, -1};
    if (sink == TSink::Closed) {
        posix_spawn_file_actions_addclose(&actions, 1);
    } else if (sink == TSink::Full) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
    } else {
        if (::pipe(pipeEnds) != 0)
            return -1;
        ::close(pipeEnds[0]); // nobody reads
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    }
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> words = {ORVANE_CLI_PATH};
    for (const QString& arg : args)
        words.push_back(arg.toStdString());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (pipeEnds[1] >= 0)
        ::close(pipeEnds[1]);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Results that cannot be written are a failure, said on standard error; the JSON lines of a
// load count as results, and a full output or a pipe nobody reads never passes as success.
TEST_F(FileSafetyTest, ResultsThatCannotBeWrittenFail) {
    const std::string err = Native("err.txt");
    const struct {
        TSink Sink;
        const char* Name;
        int Code;
    } sinks[] = {{TSink::Closed, "closed", EBADF},
                 {TSink::Full, "/dev/full", ENOSPC},
                 {TSink::BrokenPipe, "broken pipe", EPIPE}};
    const QList<QStringList> commands = {
        {"check", Path("src.wav")},
        {"encode", Path("src.wav"), "-o", Path("out.adpcm")},
        {"decode", Path("src.adpcm"), "-o", Path("out.wav")},
        {"devices", "--json", "--virtual-device"},
        {"load", Path("src.wav"), "-o", Path("load.adpcm"), "--json", "--virtual-device"},
        {"load", Path("src.wav"), "-o", Path("load.adpcm"), "--json", "--watch", "--count", "1",
         "--virtual-device"},
        {"--version"},
    };
    for (const auto& sink : sinks) {
        for (const QStringList& command : commands) {
            SCOPED_TRACE(std::string(sink.Name) + ": " + command.join(' ').toStdString());
            EXPECT_EQ(RunIntoSink(command, sink.Sink, err), 1);
            const QString said = QString::fromLocal8Bit(ReadAll(QString::fromStdString(err)));
            EXPECT_TRUE(said.contains("orvane-cli: standard output: cannot write the results (" +
                                      Reason(sink.Code) + ")\n"))
                << said.toStdString();
        }
    }
    // A file the command writes never takes a closed output's place.
    EXPECT_EQ(
        RunIntoSink({"encode", Path("src.wav"), "-o", Path("closed.adpcm")}, TSink::Closed, err),
        1);
    EXPECT_EQ(ReadAll(Path("closed.adpcm")), ReadAll(Path("out.adpcm")));
    // Without results to write, a closed output is no failure.
    EXPECT_EQ(RunIntoSink({"load", Path("src.wav"), "-o", Path("load.adpcm"), "--virtual-device"},
                          TSink::Closed, err),
              0);
}

TEST_F(FileSafetyTest, AFullDiskKeepsTheEarlierOutput) {
    if (!Disk->Mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    const QString out = Path("disk/out.adpcm");
    const TRun small = RunCli({"encode", Path("src.wav"), "-o", out});
    ASSERT_TRUE(small.Exited);
    ASSERT_EQ(small.ExitCode, 0) << small.Err.toStdString();
    const QByteArray first = ReadAll(out);
    EXPECT_EQ(first, EncodeInProcess(Path("src.wav"), Path("expected.adpcm")));
    const TRun big = RunCli({"encode", Path("big.wav"), "-o", out});
    ASSERT_TRUE(big.Exited);
    EXPECT_EQ(big.ExitCode, 1);
    EXPECT_EQ(big.Err,
              "orvane-cli: " + out + ": cannot write the ADPCM file (" + Reason(ENOSPC) + ")\n");
    EXPECT_EQ(ReadAll(out), first);
    EXPECT_EQ(QDir(Path("disk")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"out.adpcm"});
    // check then passes only what was written whole.
    const TRun check = RunCli({"check", Path("src.wav")});
    EXPECT_EQ(check.ExitCode, 0);
}

// Without permission, as an unprivileged user: the system's reason, nothing left behind.
TEST_F(FileSafetyTest, SaysWhyPermissionWasRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the program as the user nobody, which needs root";
    if (::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "setpriv (util-linux) is not installed";
    // The program must be reachable by that user at all.
    const TRun probe = RunProgram(
        "/usr/bin/setpriv",
        {"--reuid=65534", "--regid=65534", "--clear-groups", ORVANE_CLI_PATH, "--version"}, {},
        GuardMs);
    if (probe.ExitCode != 0)
        GTEST_SKIP() << "the user nobody cannot run " << ORVANE_CLI_PATH << ": "
                     << probe.Err.toStdString();
    ASSERT_TRUE(QFile::copy(Path("src.wav"), Path("secret.wav")));
    ASSERT_TRUE(QFile::copy(Path("src.adpcm"), Path("secret.adpcm")));
    ASSERT_EQ(::chmod(Native("secret.wav"), 0600), 0);
    ASSERT_EQ(::chmod(Native("secret.adpcm"), 0600), 0);
    Sources.emplace_back(Path("secret.wav"), ReadAll(Path("secret.wav")));
    const QString denied = "(" + Reason(EACCES) + ")";
    const std::vector<TCase> cases = {
        {"check an unreadable file",
         {"check", Path("secret.wav")},
         Path("secret.wav") + ": Can't open selected file " + denied},
        {"encode an unreadable file",
         {"encode", Path("secret.wav"), "-o", "/tmp/never.adpcm"},
         Path("secret.wav") + ": Can't open selected file " + denied},
        {"decode an unreadable file",
         {"decode", Path("secret.adpcm")},
         Path("secret.adpcm") + ": cannot open: " + Reason(EACCES)},
        {"encode into a folder without write permission",
         {"encode", Path("src.wav")},
         Path("src.adpcm") + ": cannot write the ADPCM file " + denied},
        {"load from a folder without write permission",
         {"load", Path("src.wav"), "--virtual-device"},
         Path("src.adpcm") + ": cannot write the ADPCM file " + denied},
        {"decode into a folder without write permission",
         {"decode", Path("src.adpcm")},
         Path("src_recovered.wav") + ": cannot write the WAV file " + denied},
    };
    RunCases(cases, "/usr/bin/setpriv",
             {"--reuid=65534", "--regid=65534", "--clear-groups", ORVANE_CLI_PATH});
    EXPECT_FALSE(QFile::exists("/tmp/never.adpcm"));
}

} // namespace
