#include "AppTestSupport.h"

#include "SmallDisk.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// The window's path edit and Load with the paths that turn up on real desks: what is not a
// regular file is refused at once (a FIFO would block the check for ever), an output that is
// the source under another name is never written, and a full disk leaves no partial file. The
// test's own time limit (CMake) fails a hang.
class PathSafetyTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void SourcesThatAreNotRegularFiles_data();
    void SourcesThatAreNotRegularFiles();
    void UnreadableSource();
    void OutputThatIsTheSource_data();
    void OutputThatIsTheSource();
    void FullDisk_data();
    void FullDisk();

private:
    std::unique_ptr<QTemporaryDir> FDir;
};

namespace {

// Every name below `folder`, hidden ones too, so that a temporary file left behind shows.
QStringList Listing(const QString& folder) {
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        names << QDir(folder).relativeFilePath(it.next());
    }
    names.sort();
    return names;
}

// Leaves the edit, puts `path` in it and enters it again, which runs the check on that path.
void CheckPath(const TWindowFixture& f, const QString& path) {
    f.BrowseButton()->setFocus(Qt::TabFocusReason);
    f.SetPathText(path);
    f.EnterPathEdit();
}

const QStringList CannotOpen = {QStringLiteral("File information:"),
                                QStringLiteral("\tCan't open selected file")};

} // namespace

void PathSafetyTest::init() {
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
}

void PathSafetyTest::SourcesThatAreNotRegularFiles_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("folder") << "folder";
    QTest::newRow("/dev/zero") << "/dev/zero";
    QTest::newRow("loop of links") << "loop";
    QTest::newRow("link to a FIFO") << "link";
}

void PathSafetyTest::SourcesThatAreNotRegularFiles() {
    QFETCH(QString, kind);
    QString path = kind.startsWith('/') ? kind : FDir->filePath(kind);
    if (kind == "fifo" || kind == "link") {
        QCOMPARE(::mkfifo(QFile::encodeName(FDir->filePath("fifo")).constData(), 0600), 0);
        if (kind == "link") {
            QVERIFY(QFile::link(FDir->filePath("fifo"), path));
        }
    } else if (kind == "folder") {
        QVERIFY(QDir(FDir->path()).mkdir(kind));
    } else if (kind == "loop") {
        QVERIFY(QFile::link(FDir->filePath("loop2"), path));
        QVERIFY(QFile::link(path, FDir->filePath("loop2")));
    }
    TWindowFixture f;
    f.Backend->PlugVoiceDevice();
    f.Show();
    f.SetPathText(path);
    f.EnterPathEdit();
    QCOMPARE(f.InfoLines(), CannotOpen);
    QVERIFY(!f.LoadButton()->isEnabled());
    QCOMPARE(f.ReadyFlags() & 1, 0);
}

// The check's text stays the window's own; the command-line table covers the reason.
void PathSafetyTest::UnreadableSource() {
    if (::geteuid() == 0) {
        QSKIP("root reads any file; the command-line table runs this case as the user nobody");
    }
    const QString path = FDir->filePath("secret.wav");
    QVERIFY(WriteBytes(path, WavFile(SampleBytesFor(10))));
    QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
    TWindowFixture f;
    f.Show();
    f.SetPathText(path);
    f.EnterPathEdit();
    QCOMPARE(f.InfoLines(), CannotOpen);
}

void PathSafetyTest::OutputThatIsTheSource_data() {
    QTest::addColumn<QString>("source");  // the name the path edit holds, relative to the folder
    QTest::addColumn<QString>("output");  // the output's name, made a link to the source
    QTest::addColumn<bool>("hard");       // a hard link, else a symbolic one
    QTest::addColumn<bool>("decodedBox"); // "Create decoded wav file" ticked
    QTest::newRow("ADPCM file a hard link") << "voice"
                                            << "voice.adpcm" << true << false;
    QTest::newRow("ADPCM file a symbolic link") << "voice"
                                                << "voice.adpcm" << false << false;
    QTest::newRow("source through ..") << "sub/../voice"
                                       << "voice.adpcm" << true << false;
    QTest::newRow("decoded file a hard link") << "voice.wav"
                                              << "voice_recovered.wav" << true << true;
    QTest::newRow("decoded file a symbolic link") << "voice.wav"
                                                  << "voice_recovered.wav" << false << true;
}

void PathSafetyTest::OutputThatIsTheSource() {
    QFETCH(QString, source);
    QFETCH(QString, output);
    QFETCH(bool, hard);
    QFETCH(bool, decodedBox);
    TDownloadFixture f(300, QFileInfo(source).fileName());
    QVERIFY(QDir(f.Dir.path()).mkdir("sub"));
    const QString typed = f.Dir.filePath(source);
    const QString link = f.Dir.filePath(output);
    if (hard) {
        QCOMPARE(
            ::link(QFile::encodeName(f.Source).constData(), QFile::encodeName(link).constData()),
            0);
    } else {
        QVERIFY(QFile::link(QFileInfo(f.Source).fileName(), link));
    }
    CheckPath(f, typed);
    QVERIFY(f.LoadButton()->isEnabled());
    if (decodedBox) {
        f.TickDecodedBox();
    }
    const QByteArray original = ReadBytes(f.Source);
    const QStringList before = Listing(f.Dir.path());
    const int linesBefore = int(f.InfoLines().size());

    f.ClickLoad();
    // The output path as the window forms it: the typed path with its file name replaced.
    const QString shownOutput = typed.chopped(QFileInfo(typed).fileName().size()) + output;
    QCOMPARE(
        f.InfoLines().mid(linesBefore),
        QStringList{QStringLiteral("Error: %1 is the source file %2 itself; nothing was written")
                        .arg(shownOutput, typed)});
    QCOMPARE(ReadBytes(f.Source), original);
    QCOMPARE(Listing(f.Dir.path()), before);
    QCOMPARE(int(f.Device->ReceivedStreams().size()), 0);
    QVERIFY(f.LoadButton()->isEnabled());
}

void PathSafetyTest::FullDisk_data() {
    QTest::addColumn<bool>("decodedBox");
    QTest::addColumn<QString>("error");
    // Pages of 4 KiB: the source takes 9, its ADPCM file 2 and the decoded file 9.
    QTest::newRow("ADPCM file") << false << "Error: Can't convert %1 into %2";
    QTest::newRow("decoded file") << true << "Error: Can't write %3";
}

void PathSafetyTest::FullDisk() {
    QFETCH(bool, decodedBox);
    QFETCH(QString, error);
    TDownloadFixture f(8192);
    const QString folder = f.Dir.filePath("disk");
    QVERIFY(QDir(f.Dir.path()).mkdir("disk"));
    // Room for the source and its ADPCM file; the decoded file then does not fit.
    const TSmallDisk disk(folder.toStdString(), (decodedBox ? 12 : 10) * 4096);
    if (!disk.Mounted()) {
        QSKIP("mounting a small tmpfs needs root");
    }
    const QString source = folder + "/voice.wav";
    const QByteArray original = ReadBytes(f.Source);
    QVERIFY(WriteBytes(source, original));
    CheckPath(f, source);
    if (decodedBox) {
        f.TickDecodedBox();
    }
    const int linesBefore = int(f.InfoLines().size());
    f.ClickLoad();
    const QStringList lines = f.InfoLines().mid(linesBefore);
    const QString adpcm = folder + "/voice.adpcm";
    const QString decoded = folder + "/voice_recovered.wav";
    const QString expectedError =
        QString(error).replace("%1", source).replace("%2", adpcm).replace("%3", decoded);
    QVERIFY2(lines.contains(expectedError), qPrintable(lines.join('\n')));
    QVERIFY(!lines.contains("Info: Operation completed"));
    QCOMPARE(ReadBytes(source), original);
    const QStringList expected =
        decodedBox ? QStringList{"voice.adpcm", "voice.wav"} : QStringList{"voice.wav"};
    QCOMPARE(Listing(folder), expected);
    QCOMPARE(int(f.Device->ReceivedStreams().size()), decodedBox ? 1 : 0);
}

QTEST_MAIN(PathSafetyTest)
#include "PathSafetyTest.moc"
