/*
 * Tests the three ways the window can make a loadable source: Convert on a sound file that failed
 * the check, a file dropped on the window or path edit, and Speak. init gives each test a new
 * temporary folder and a shown window with one voice device plugged. Tone writes real sound files
 * through the audiotest helpers, and Drop delivers synthetic drag-enter and drop events directly.
 * The tests then read the info panel, path text and the Load and Convert buttons. Modal dialogs
 * are answered from a repeating timer, and one test hooks the virtual device's writes to act while
 * a transfer is running.
 */
#include "AppTestSupport.h"
#include "SoundFixtures.h"

#include "app/SpeakDialog.h"
#include "audio/WavHeader.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

// Making a loadable source in the window: Convert, a dropped file, and Speak.
class ImportTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void ConvertMakesTheSourceAndEnablesLoad();
    void ConvertIsOnlyForSoundThatFailedTheCheck_data();
    void ConvertIsOnlyForSoundThatFailedTheCheck();
    void DroppedFileIsCheckedAndCanBeConverted();
    void DroppedTextIsNoFile();
    void SpeakSavesTheSpeechAndEnablesLoad();
    void NewButtonsSitInTheSourceGroupsFreeSpace();
    void NothingNewRunsDuringATransfer();

private:
    QString Tone(const QString& name, int format, int rate, int channels);
    QPushButton* Button(const char* name) const;
    void Drop(QWidget* target, QMimeData* data);

    // Per-test folder for the sound files; replaced by init.
    std::unique_ptr<QTemporaryDir> FDir;
    // Per-test window, created in init with one device plugged before it is shown.
    std::unique_ptr<TWindowFixture> FWindow;
};

void ImportTest::init() {
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    FWindow = std::make_unique<TWindowFixture>();
    FWindow->Backend->PlugVoiceDevice();
    FWindow->Show();
}

// rate / 2 frames make half a second at any rate, matching the 0.500 s in the Convert report; a
// failed write only warns, so the path's later check fails instead.
QString ImportTest::Tone(const QString& name, int format, int rate, int channels) {
    const QString path = FDir->filePath(name);
    std::string error;
    if (!audiotest::WriteSound(path.toStdString(), format, rate, channels, rate / 2,
                               audiotest::Tone(1000.0, rate, 0.25), error)) {
        qWarning("cannot write %s: %s", qPrintable(path), error.c_str());
    }
    return path;
}

// Returns null when no push button has that object name.
QPushButton* ImportTest::Button(const char* name) const {
    return FWindow->Window->findChild<QPushButton*>(QString::fromLatin1(name));
}

// Both events carry the caller's QMimeData and go to the widget's centre, delivered synchronously
// in drag-enter then drop order.
void ImportTest::Drop(QWidget* target, QMimeData* data) {
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

void ImportTest::ConvertMakesTheSourceAndEnablesLoad() {
    const QString source =
        Tone(QStringLiteral("prompt.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2);
    FWindow->SetPathText(source);
    FWindow->EnterPathEdit();
    // A 44100 Hz stereo file fails the check, so Load is off and Convert is on.
    QVERIFY(!FWindow->LoadButton()->isEnabled());
    QPushButton* convert = Button("ConvertBut");
    QVERIFY(convert);
    QCOMPARE(convert->text(), QStringLiteral("Convert"));
    QCOMPARE(convert->accessibleName(), QStringLiteral("Convert"));
    QVERIFY(convert->isEnabled());

    QTest::mouseClick(convert, Qt::LeftButton);
    // The output takes the source's base name plus "_8k.wav", in the same folder.
    const QString made = FDir->filePath(QStringLiteral("prompt_8k.wav"));
    const QStringList lines = FWindow->InfoLines();
    // The report is a "Converted" line, then a line summarising input and output, then a new "File
    // information:" block from checking the made file.
    const qsizetype at = lines.indexOf("Info: Converted " + source + " into " + made);
    QVERIFY2(at >= 0, qPrintable(lines.join('\n')));
    QVERIFY2(lines.value(at + 1).startsWith(
                 "Info: WAV (Microsoft), Signed 16 bit PCM, 44100 Hz, 2 channels, 0.500 s -> "
                 "8000 Hz 16-bit mono, 0.500 s, peak -1 dBFS"),
             qPrintable(lines.value(at + 1)));
    QCOMPARE(lines.value(at + 2), QStringLiteral("File information:"));
    QCOMPARE(FWindow->PathText(), made);
    QVERIFY(FWindow->LoadButton()->isEnabled());
    // Convert turns off once the made file passes the check.
    QVERIFY(!convert->isEnabled());
    // Reads the made file's header directly, apart from the window's own check.
    QVERIFY(ReadWavHeader(QFile::encodeName(made).constData()).Passed());
}

// Only the FLAC sound enables Convert; a passing WAV, a non-sound file and a missing file do not.
void ImportTest::ConvertIsOnlyForSoundThatFailedTheCheck_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("flac") << QStringLiteral("a.flac") << true;
    QTest::newRow("passing source") << QStringLiteral("ok.wav") << false;
    QTest::newRow("text") << QStringLiteral("notes.txt") << false;
    QTest::newRow("missing") << QStringLiteral("missing.wav") << false;
}

void ImportTest::ConvertIsOnlyForSoundThatFailedTheCheck() {
    QFETCH(QString, name);
    QFETCH(bool, enabled);
    Tone(QStringLiteral("a.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1);
    QVERIFY(WriteBytes(FDir->filePath(QStringLiteral("ok.wav")), WavFile(SampleBytesFor(100))));
    QVERIFY(WriteBytes(FDir->filePath(QStringLiteral("notes.txt")), QByteArray(300, 'x')));
    // Whatever the previous check said, this one decides.
    FWindow->SetPathText(FDir->filePath(QStringLiteral("a.flac")));
    FWindow->EnterPathEdit();
    FWindow->Window->setFocus();
    FWindow->SetPathText(FDir->filePath(name));
    FWindow->EnterPathEdit();
    QCOMPARE(Button("ConvertBut")->isEnabled(), enabled);
}

void ImportTest::DroppedFileIsCheckedAndCanBeConverted() {
    const QString ok = FDir->filePath(QStringLiteral("ok.wav"));
    QVERIFY(WriteBytes(ok, WavFile(SampleBytesFor(100))));
    const QString ogg =
        Tone(QStringLiteral("take.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2);

    // Dropped on the window itself, and on the path edit.
    QMimeData okData;
    okData.setUrls({QUrl::fromLocalFile(ok)});
    Drop(FWindow->Window.get(), &okData);
    QCOMPARE(FWindow->PathText(), ok);
    QVERIFY(FWindow->InfoLines().contains(QStringLiteral("File information:")));
    QVERIFY(FWindow->LoadButton()->isEnabled());

    QMimeData oggData;
    oggData.setUrls({QUrl::fromLocalFile(ogg)});
    // The second drop replaces the path, and the failing OGG switches Load off and Convert on.
    Drop(FWindow->Window->findChild<QLineEdit*>(QStringLiteral("SourceFilePathEdit")), &oggData);
    QCOMPARE(FWindow->PathText(), ogg);
    QVERIFY(!FWindow->LoadButton()->isEnabled());
    QVERIFY(Button("ConvertBut")->isEnabled());
    QTest::mouseClick(Button("ConvertBut"), Qt::LeftButton);
    QCOMPARE(FWindow->PathText(), FDir->filePath(QStringLiteral("take_8k.wav")));
    QVERIFY(FWindow->LoadButton()->isEnabled());
}

// Text alone carries no URLs, so the path stays empty and no check is added.
void ImportTest::DroppedTextIsNoFile() {
    QMimeData text;
    text.setText(QStringLiteral("typed"));
    const QStringList before = FWindow->InfoLines();
    Drop(FWindow->Window.get(), &text);
    QCOMPARE(FWindow->PathText(), QString());
    QCOMPARE(FWindow->InfoLines(), before);
}

void ImportTest::SpeakSavesTheSpeechAndEnablesLoad() {
    const QString target = FDir->filePath(QStringLiteral("welcome.wav"));
    bool spoke = false;
    bool saved = false;
    // Answers the two modal dialogs in turn.
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* speak = qobject_cast<TSpeakDialog*>(modal)) {
            speak->findChild<QPlainTextEdit*>(QStringLiteral("SpeakTextEdit"))
                ->setPlainText(QStringLiteral("Welcome to the shop"));
            spoke = true;
            speak->accept();
        } else if (auto* save = qobject_cast<QFileDialog*>(modal)) {
            auto* nameEdit = save->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            nameEdit->setText(target);
            saved = true;
            QTest::keyClick(nameEdit, Qt::Key_Return);
        }
    });
    answer.start(20);
    QPushButton* speak = Button("SpeakBut");
    QVERIFY(speak);
    QCOMPARE(speak->text(), QStringLiteral("Speak..."));
    QCOMPARE(speak->accessibleName(), QStringLiteral("Speak..."));
    QTest::mouseClick(speak, Qt::LeftButton);
    answer.stop();
    QVERIFY(spoke && saved);
    const QStringList lines = FWindow->InfoLines();
    QVERIFY2(lines.contains("Info: Spoke the text into " + target), qPrintable(lines.join('\n')));
    QCOMPARE(FWindow->PathText(), target);
    QVERIFY(FWindow->LoadButton()->isEnabled());
    // Four words at 175 a minute: well over half a second, well under five.
    const qint64 bytes = QFileInfo(target).size() - 44;
    QVERIFY2(bytes > 8000 && bytes < 80000, qPrintable(QString::number(bytes)));
}

void ImportTest::NewButtonsSitInTheSourceGroupsFreeSpace() {
    QPushButton* convert = Button("ConvertBut");
    QPushButton* speak = Button("SpeakBut");
    QCOMPARE(convert->geometry(), QRect(264, 43, 60, 17));
    QCOMPARE(speak->geometry(), QRect(330, 43, 60, 17));
    QCOMPARE(convert->parentWidget()->objectName(), QStringLiteral("SourceFileGroup"));
    QCOMPARE(speak->parentWidget()->objectName(), QStringLiteral("SourceFileGroup"));
    // Clear of Browse, and of the places kept for other controls.
    const QRect browse = Button("SourceFileBrowseBut")->geometry();
    // The kept place continues the row: Convert ends at 264 + 60 = 324, Speak starts at 330 and
    // ends at 390, and 396 leaves the same 6 px gap.
    for (const QRect& kept : {browse, QRect(396, 43, 60, 17)}) {
        QVERIFY(!convert->geometry().intersects(kept));
        QVERIFY(!speak->geometry().intersects(kept));
    }
}

void ImportTest::NothingNewRunsDuringATransfer() {
    TDownloadFixture f(20000);
    const QString ogg =
        Tone(QStringLiteral("take.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 1);
    auto* speak = f.Window->findChild<QPushButton*>(QStringLiteral("SpeakBut"));
    auto* convert = f.Window->findChild<QPushButton*>(QStringLiteral("ConvertBut"));
    // Both start true so the test fails if the write callback never runs.
    bool speakDuring = true;
    bool convertDuring = true;
    QString pathDuring;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(ogg)});
    f.Device->SetWriteEvent([&](size_t report) {
        // Acts only on report 1, while the transfer is running: it records the buttons and tries a
        // drop.
        if (report != 1) {
            return;
        }
        speakDuring = speak->isEnabled();
        convertDuring = convert->isEnabled();
        Drop(f.Window.get(), &data);
        pathDuring = f.PathText();
    });
    f.ClickLoad();
    QVERIFY(!speakDuring);
    QVERIFY(!convertDuring);
    // The drop during the transfer left the path on the downloaded source.
    QCOMPARE(pathDuring, f.Source);
    QCOMPARE(f.PathText(), f.Source);
    QVERIFY(f.InfoLines().contains(QStringLiteral("Info: Operation completed")));
    // Speak is enabled again after the transfer completes.
    QVERIFY(speak->isEnabled());
}

QTEST_MAIN(ImportTest)
#include "ImportTest.moc"
