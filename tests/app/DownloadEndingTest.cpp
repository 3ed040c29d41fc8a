/*
 * Drives the window's Load through TDownloadFixture and cuts downloads short: the device unplugged
 * before or during the transfer, the active device pulled while a second one waits, writes that
 * start failing, output files that cannot be created, a source that grows while read, clicks on
 * locked controls, and the window closed mid-transfer. Each case checks the download info lines,
 * how many reports the virtual device recorded, which files exist beside the source and which
 * controls are enabled afterwards. Most cases inject the failure from the device's write event,
 * which sees each report's zero-based index, so it strikes from inside the running transfer.
 */
#include "AppTestSupport.h"

#include "hid/qt/QtHidController.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "GrowingFile.h"

// Downloads that do not run to their end, and what the window accepts while one runs.
class DownloadEndingTest : public QObject {
    Q_OBJECT
private slots:
    void DevicePulled_data();
    void DevicePulled();
    void ActiveDeviceChangesMidTransfer();
    void FailingWrite_data();
    void FailingWrite();
    void FileFailures_data();
    void FileFailures();
    void SourceChangesWhileRead();
    void CommandsRefusedDuringTransfer();
    void ClosingEndsTransferAndProgram();
};

namespace {

// Whole lists of lines are compared, so both order and count are checked.
const QString Creating = "Info: Creating an output ADPCM file";
const QString Start = "Info: Start transmission to Voice device";
const QString Terminated = "Info: Operation terminated";

} // namespace

void DownloadEndingTest::DevicePulled_data() {
    QTest::addColumn<int>("pullAfter"); // reports written before the device goes; -1: before Load
    QTest::newRow("before the first report") << -1;
    QTest::newRow("after one report") << 1;
    QTest::newRow("after ten reports") << 10;
}

void DownloadEndingTest::DevicePulled() {
    QFETCH(int, pullAfter);
    TDownloadFixture f(2000);
    f.TickDecodedBox();
    f.Device->SetWriteEvent([&](size_t index) {
        // index + 1 == pullAfter unplugs right after report number pullAfter, so exactly that many
        // reports are recorded; for -1 no index matches.
        if (int(index) + 1 == pullAfter) {
            f.Backend->Unplug(f.Device);
        }
    });
    if (pullAfter < 0) {
        // The removal is queued; the transfer handles it before its first report.
        f.Backend->Unplug(f.Device);
    }
    f.ClickLoad();
    QCOMPARE(f.DownloadLines(), (QStringList{Creating, Start, Terminated}));
    // max maps the -1 row to zero reports.
    QCOMPARE(int(f.Device->Reports().size()), std::max(pullAfter, 0));
    QVERIFY(!QFileInfo::exists(f.Beside("voice_recovered.wav")));
    QVERIFY(QFileInfo::exists(f.Beside("voice.adpcm")));
    QCOMPARE(f.Window->findChild<QProgressBar*>("TransmissionProgress_Bar")->value(), 0);
    // Only the low flag stays set here, unlike the 3 seen when another device remains, and Load
    // stays disabled while Browse is enabled.
    QCOMPARE(f.ReadyFlags(), uint8_t(1));
    QVERIFY(!f.LoadButton()->isEnabled());
    QVERIFY(f.BrowseButton()->isEnabled());
}

void DownloadEndingTest::ActiveDeviceChangesMidTransfer() {
    TDownloadFixture f(2000);
    // Plugged and settled before Load, so the window knows it, yet the reports go to f.Device.
    TVirtualHidDevice* second = f.Backend->PlugVoiceDevice();
    f.Settle();
    // Watches the hand-over from inside the transfer, after the window's own handler.
    QList<bool> loadEnabledAtRemoval;
    connect(f.Window->findChild<TQtHidController*>("HIDCtrl"), &TQtHidController::DeviceRemoved,
            this, [&] { loadEnabledAtRemoval << f.LoadButton()->isEnabled(); });
    f.Device->SetWriteEvent([&](size_t index) {
        if (index == 2) {
            f.Backend->Unplug(f.Device);
        }
    });
    f.ClickLoad();
    QCOMPARE(f.DownloadLines(), (QStringList{Creating, Start, Terminated}));
    // Index 2 unplugs after the third report, so three reports reach the first device and none the
    // second.
    QCOMPARE(f.Device->Reports().size(), size_t(3));
    QCOMPARE(second->Reports().size(), size_t(0));
    QCOMPARE(f.DeviceLabels(), QStringList{"Mirelt: 0"});
    // One value, false: the removal was signalled once, and Load was still disabled when it
    // arrived.
    QCOMPARE(loadEnabledAtRemoval, QList<bool>{false});
    // The rule is applied again at the end: file ready, second device active.
    QCOMPARE(f.ReadyFlags(), uint8_t(3));
    QVERIFY(f.LoadButton()->isEnabled());

    // A second Load then sends one full stream to the device that remained.
    f.ClickLoad();
    QCOMPARE(second->ReceivedStreams().size(), size_t(1));
}

void DownloadEndingTest::FailingWrite_data() {
    QTest::addColumn<int>("failFrom"); // index of the first report that fails
    QTest::newRow("first report") << 0;
    QTest::newRow("fifth report") << 4;
}

void DownloadEndingTest::FailingWrite() {
    QFETCH(int, failFrom);
    TDownloadFixture f(2000);
    f.TickDecodedBox();
    // The write event can only switch failing on after some report has been recorded, so a failure
    // from the very first report is set before Load.
    f.Device->SetFailWrites(failFrom == 0);
    f.Device->SetWriteEvent([&](size_t index) {
        if (int(index) + 1 == failFrom) {
            f.Device->SetFailWrites(true);
        }
    });
    f.ClickLoad();
    // An error line comes before Terminated, and no decoded file follows a failed transfer.
    QCOMPARE(f.DownloadLines(),
             (QStringList{Creating, Start, "Error: Can't write to the voice device", Terminated}));
    QVERIFY(!QFileInfo::exists(f.Beside("voice_recovered.wav")));
}

void DownloadEndingTest::FileFailures_data() {
    QTest::addColumn<QString>("blocker"); // made a folder, so that the file cannot be written
    QTest::addColumn<bool>("removeSource");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("source gone") << QString() << true
                                 << QStringList{Creating,
                                                "Error: Can't convert <source> into <adpcm>"};
    QTest::newRow("adpcm not created")
        << "voice.adpcm" << false
        << QStringList{Creating, "Error: Can't convert <source> into <adpcm>"};
    QTest::newRow("decoded not written")
        << "voice_recovered.wav" << false
        << QStringList{Creating, Start, "Info: Create decoded wav file",
                       "Error: Can't write <decoded>"};
}

void DownloadEndingTest::FileFailures() {
    QFETCH(QString, blocker);
    QFETCH(bool, removeSource);
    QFETCH(QStringList, lines);
    TDownloadFixture f(300);
    f.TickDecodedBox();
    // A folder with the output's name blocks creating that file.
    if (!blocker.isEmpty()) {
        QVERIFY(QDir().mkdir(f.Beside(blocker)));
    }
    if (removeSource) {
        QVERIFY(QFile::remove(f.Source));
    }
    f.ClickLoad();
    // Placeholders are filled in after Load because the real paths depend on the fixture's folder.
    for (QString& line : lines) {
        line.replace("<source>", f.Source)
            .replace("<adpcm>", f.Beside("voice.adpcm"))
            .replace("<decoded>", f.Beside("voice_recovered.wav"));
    }
    QCOMPARE(f.DownloadLines(), lines);
    // Only the decoded-file failure comes after the transfer: 300 bytes need 5 reports (60 + 4 ×
    // 64 = 316 >= 300, while 252 < 300); the other rows stop before any report.
    QCOMPARE(f.Device->Reports().size(), blocker == "voice_recovered.wav" ? size_t(5) : size_t(0));
    QVERIFY(f.LoadButton()->isEnabled());
}

// A source that grows while the load reads it (a recording still being written) is not sent:
// an error line, no report, no file left beside it.
void DownloadEndingTest::SourceChangesWhileRead() {
    // A large source gives the growing file time to change it while Load still reads.
    TDownloadFixture f(1000000);
    f.TickDecodedBox();
    {
        // The writer lives until the end of this block, so it is gone before the checks run.
        const TGrowingFile growing(QFile::encodeName(f.Source).toStdString());
        f.ClickLoad();
    }
    QCOMPARE(f.DownloadLines(),
             (QStringList{
                 Creating,
                 QStringLiteral("Error: %1: the source changed while it was read").arg(f.Source)}));
    QCOMPARE(f.Device->Reports().size(), size_t(0));
    // Only the source remains: no ADPCM file and no partial or hidden file is left in the folder.
    QCOMPARE(QDir(f.Dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QFileInfo(f.Source).fileName()});
    QVERIFY(f.LoadButton()->isEnabled());
}

void DownloadEndingTest::CommandsRefusedDuringTransfer() {
    TDownloadFixture f(2000);
    bool dialogShown = false;
    QList<bool> enabled;
    f.Device->SetWriteEvent([&](size_t index) {
        // Once only: a download that let the click through would reach this report again.
        if (index != 3 || !enabled.isEmpty()) {
            return;
        }
        // Queued, so that if the Browse click below opened a modal file dialog this would run
        // inside it and reject it; dialogShown stays false when the click is refused.
        QTimer::singleShot(0, this, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                dialogShown = true;
                dialog->reject();
            }
        });
        auto* edit = f.Window->findChild<QLineEdit*>("SourceFilePathEdit");
        // Recorded at report 3, mid-transfer, before the clicks are tried.
        enabled << f.LoadButton()->isEnabled() << f.BrowseButton()->isEnabled()
                << edit->isEnabled();
        QTest::mouseClick(f.LoadButton(), Qt::LeftButton);
        QTest::mouseClick(f.BrowseButton(), Qt::LeftButton);
        QTest::mouseClick(edit, Qt::LeftButton);
    });
    f.ClickLoad();
    f.Settle();
    QCOMPARE(enabled, (QList<bool>{false, false, false}));
    QVERIFY(!dialogShown);
    QCOMPARE(f.DownloadLines(), (QStringList{Creating, Start, "Info: Operation completed"}));
    QCOMPARE(f.Device->ReceivedStreams().size(), size_t(1));
    // 2000 bytes need 32 reports (60 + 31 × 64 = 2044 >= 2000, 60 + 30 × 64 = 1980 < 2000), so the
    // refused Load click started no second transfer.
    QCOMPARE(f.Device->Reports().size(), size_t(32));
    QVERIFY(f.LoadButton()->isEnabled());
    QVERIFY(f.BrowseButton()->isEnabled());
    QVERIFY(f.Window->findChild<QLineEdit*>("SourceFilePathEdit")->isEnabled());
}

void DownloadEndingTest::ClosingEndsTransferAndProgram() {
    TDownloadFixture f(2000);
    f.Device->SetWriteEvent([&](size_t index) {
        if (index == 4) {
            // Closing from the write event at index 4 ends the transfer after its fifth report.
            f.Window->close();
        }
    });
    // Runs the application's own loop, which must end once the window has closed.
    QTimer::singleShot(0, this, [&] { f.ClickLoad(); });
    // A 20-second watchdog exits with 1, so a loop that did not end on close fails the comparison
    // with 0 instead of hanging.
    QTimer::singleShot(20000, this, [] { QCoreApplication::exit(1); });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!f.Window->isVisible());
    QCOMPARE(f.DownloadLines(), (QStringList{Creating, Start, Terminated}));
    QCOMPARE(f.Device->Reports().size(), size_t(5));
    // The ADPCM file is closed once the transfer ends; the source is checked only after the window
    // is destroyed, since the window's converter holds it open.
    QCOMPARE(OpenDescriptorsOf(f.Beside("voice.adpcm")), 0);
    f.Window.reset();
    QCOMPARE(OpenDescriptorsOf(f.Source), 0);
}

QTEST_MAIN(DownloadEndingTest)
#include "DownloadEndingTest.moc"
