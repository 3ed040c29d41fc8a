/*
 * Tests what a new user first meets: checking a typed path on Enter, the hint shown while no voice
 * device is attached, the Speak dialog's default voice, and backing out of Speak's save dialog.
 * All but the voice test build a TWindowFixture; that one constructs TSpeakDialog on its own.
 * Dialogs opened by a click are answered from a repeating timer, because the click returns only
 * once every dialog it opened has closed.
 */
#include "AppTestSupport.h"

#include "app/SpeakDialog.h"
#include "import/SpeechNames.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// What a new user meets first: the path typed and Enter pressed, the window with no device yet,
// and Speak's dialogs.
class FirstUseTest : public QObject {
    Q_OBJECT
private slots:
    void EnterInThePathEditRunsTheCheck();
    void HintWhileNoDeviceIsAttached();
    void SpeakStartsInTheUsersLanguage();
    void CancellingWhereToSaveKeepsTheText();
};

namespace {

// Returns null when the window has no label of that name, which the caller checks.
QLabel* Hint(const TWindowFixture& f) {
    return f.Window->findChild<QLabel*>(QStringLiteral("NoDeviceHint"));
}

} // namespace

void FirstUseTest::EnterInThePathEditRunsTheCheck() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("typed.wav"));
    QVERIFY(WriteBytes(path, WavFile(SampleBytesFor(100))));
    TWindowFixture f;
    f.Show();
    // The empty edit fails first, so the typed path's check must come as a second block.
    f.EnterPathEdit();
    QCOMPARE(f.InfoLines(), (QStringList{"File information:", "\tCan't open selected file"}));
    // Typed while the edit has the focus: only Enter checks it.
    auto* edit = f.Window->findChild<QLineEdit*>(QStringLiteral("SourceFilePathEdit"));
    QTest::keyClicks(edit, path);
    // Typing alone left the panel at those two lines.
    QCOMPARE(f.InfoLines().size(), 2);
    QTest::keyClick(edit, Qt::Key_Return);
    // mid(2) skips the failing block from entering the empty edit.
    QCOMPARE(f.InfoLines().mid(2), QStringList{"File information:"} + PassingLines(400));
    // No device is plugged, so only bit 0 is set.
    QCOMPARE(f.ReadyFlags(), uint8_t(1));
}

void FirstUseTest::HintWhileNoDeviceIsAttached() {
    TWindowFixture f;
    f.Show();
    QLabel* hint = Hint(f);
    QVERIFY(hint);
    QVERIFY(hint->isVisible());
    QCOMPARE(hint->text(),
             QStringLiteral("Plug in a voice device, or start with --virtual-device"));
    // In the strip between the device list and the source group, overlapping neither.
    for (const char* name : {"USBVoiceDevListGroup", "SourceFileGroup"}) {
        QVERIFY(!hint->geometry().intersects(f.Window->findChild<QWidget*>(name)->geometry()));
    }
    // The hint must also lie wholly inside the window.
    QVERIFY(f.Window->rect().contains(hint->geometry()));
    auto* list = f.Window->findChild<QListWidget*>(QStringLiteral("USBVoiceDevLB"));
    QVERIFY(list->toolTip().contains(QStringLiteral("\"Mirelt: N\" is the N-th voice device")));

    // Plugging a device hides the hint and unplugging the only one shows it again.
    TVirtualHidDevice* device = f.Backend->PlugVoiceDevice();
    f.Settle();
    QCOMPARE(f.DeviceLabels(), QStringList{"Mirelt: 0"});
    QVERIFY(!hint->isVisible());
    f.Backend->Unplug(device);
    f.Settle();
    QVERIFY(hint->isVisible());
}

// The first voice in espeak-ng's list is Afrikaans; the default is the user's language.
void FirstUseTest::SpeakStartsInTheUsersLanguage() {
    TSpeakDialog dialog;
    auto* voices = dialog.findChild<QComboBox*>(QStringLiteral("SpeakVoiceBox"));
    QVERIFY(voices);
    if (voices->count() == 0)
        QSKIP("espeak-ng has no voices here");
    // Rebuilds the installed list from the combo's item data, in order and with the second member
    // empty, so DefaultVoiceFor chooses among the same voices the dialog offers.
    std::vector<TVoice> installed;
    for (int i = 0; i < voices->count(); ++i)
        installed.push_back({voices->itemData(i).toString().toStdString(), {}});
    const QString expected =
        QString::fromStdString(DefaultVoiceFor(QLocale::system().name().toStdString(), installed));
    QCOMPARE(dialog.Voice(), expected);
    // A default equal to the first item passes only when the expected voice is "af" itself.
    QVERIFY(dialog.Voice() != voices->itemData(0).toString() || expected == "af");
}

// Cancelling where to save goes back to the text as typed; the save dialog starts in the
// source's folder with a name made from the text.
void FirstUseTest::CancellingWhereToSaveKeepsTheText() {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("voice.wav"));
    QVERIFY(WriteBytes(source, WavFile(SampleBytesFor(100))));
    TWindowFixture f;
    f.Show();
    f.SetPathText(source);
    f.EnterPathEdit();
    const QString text = QStringLiteral("Grüße aus München");
    QStringList seen;
    QString folder;
    QStringList suggested;
    // A repeating 20 ms timer and not a single shot: Speak, the save dialog and Speak again open
    // one after another.
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* speak = qobject_cast<TSpeakDialog*>(modal)) {
            auto* edit = speak->findChild<QPlainTextEdit*>(QStringLiteral("SpeakTextEdit"));
            seen << edit->toPlainText();
            // The first Speak gets the text and is accepted; the second records the text it
            // reopens with and is rejected, which ends the flow.
            if (seen.size() == 1) {
                edit->setPlainText(text);
                speak->accept();
            } else {
                speak->reject();
            }
        } else if (auto* save = qobject_cast<QFileDialog*>(modal)) {
            folder = save->directory().absolutePath();
            suggested = save->selectedFiles();
            save->reject();
        }
    });
    answer.start(20);
    QTest::mouseClick(f.Window->findChild<QPushButton*>(QStringLiteral("SpeakBut")),
                      Qt::LeftButton);
    answer.stop();
    QCOMPARE(seen, (QStringList{QString(), text}));
    QCOMPARE(folder, QFileInfo(source).absolutePath());
    QCOMPARE(suggested.size(), 1);
    // The suggested name is the text lowercased, with blanks turned into underscores, umlauts kept
    // and "_8k.wav" appended.
    QCOMPARE(QFileInfo(suggested.first()).fileName(), QStringLiteral("grüße_aus_münchen_8k.wav"));
    QCOMPARE(f.PathText(), source);
    // No "Spoke" line means nothing was saved.
    QVERIFY(!f.InfoLines().join('\n').contains(QStringLiteral("Spoke")));
}

QTEST_MAIN(FirstUseTest)
#include "FirstUseTest.moc"
