/*
 * Drives the main window through TWindowFixture to check how a source path, chosen in the Browse
 * dialog or entered in the path edit, is checked and reported in the info panel. Each slot builds
 * its own window, and init gives every test function and data row a new temporary folder for the
 * files that Fixture writes. AnswerDialog has to be called before the click that opens the modal
 * dialog, because the click returns only after the dialog closes. The timer it queues then runs
 * inside the dialog's own event loop. Results are read back as path text, info lines, ready flags
 * and the Load button's state.
 */
#include "AppTestSupport.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Choosing the source file through Browse and by entering the path edit.
class FileSelectionTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function and every data row, so each starts with an empty folder and
    // with FDialogSeen cleared.
    void init();
    void Outcomes_data();
    void Outcomes();
    void EnteringTheEditAppendsABlock();
    void BrowseCancelEmptiesPanelAndPath();
    void TextGoesToTheCheckUnchanged_data();
    void TextGoesToTheCheckUnchanged();
    void DialogAcceptsANameThatDoesNotExist();
    void RegainingWindowFocusRunsNoCheck();
    void DialogSettings();

private:
    // Answers the next modal dialog: types `path` and accepts, or cancels when path is empty.
    void AnswerDialog(const QString& path);
    QString Fixture(const QString& name, const QByteArray& bytes);

    // Owns the current test's temporary folder; replacing it in init drops the previous folder.
    std::unique_ptr<QTemporaryDir> FDir;
    // Set only by AnswerDialog's callback, and only when a QFileDialog really was the active modal
    // widget.
    bool FDialogSeen = false;
    QString FDialogTitle;
};

void FileSelectionTest::init() {
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    FDialogSeen = false;
}

QString FileSelectionTest::Fixture(const QString& name, const QByteArray& bytes) {
    const QString path = FDir->filePath(name);
    if (!bytes.isNull()) {
        // QVERIFY returns from the function it sits in, which cannot happen in one returning
        // QString, so it is wrapped in a void lambda; a failed write is recorded but the path is
        // still returned.
        [&] { QVERIFY(WriteBytes(path, bytes)); }();
    }
    return path;
}

void FileSelectionTest::AnswerDialog(const QString& path) {
    // A zero-delay timer fires at the next event loop pass, which is the modal dialog's loop
    // started by the following Browse click.
    QTimer::singleShot(0, this, [this, path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // With no file dialog showing, nothing is answered and FDialogSeen stays false, which the
        // callers' QVERIFY then reports.
        if (!dialog) {
            return;
        }
        FDialogSeen = true;
        FDialogTitle = dialog->windowTitle();
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        // The name field is found by object name and not null-checked, so this depends on the
        // non-native dialog that DialogSettings verifies; Return accepts the typed path.
        auto* nameEdit = dialog->findChild<QLineEdit*>("fileNameEdit");
        nameEdit->setText(path);
        QTest::keyClick(nameEdit, Qt::Key_Return);
    });
}

// Each row supplies the file contents, the lines expected after the "File information:" heading,
// and the expected bit 0 of the ready flags.
void FileSelectionTest::Outcomes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<uint8_t>("bit0");

    const QByteArray data = SampleBytesFor(10);
    QTest::newRow("passes") << WavFile(data) << PassingLines(40) << uint8_t(1);
    // The same samples declared at 11025 Hz pass the other checks, so the expected lines are the
    // passing ones plus a blank line and the rate error, with bit 0 cleared.
    QTest::newRow("other rate") << WavFile(data, 11025)
                                << PassingLines(40, 11025) +
                                       QStringList{"\t", "\tError: Samples rate must 8000"}
                                << uint8_t(0);
    QByteArray noRiff = WavFile(data);
    // Changing the first byte is enough for the check to stop at the RIFF error, so no passing
    // lines are expected.
    noRiff[0] = 'X';
    QTest::newRow("no RIFF") << noRiff << QStringList{"\tError: No RIFF identifier detected"}
                             << uint8_t(0);
    QByteArray noData = WavFile(data);
    // Altering byte 36 leaves the RIFF tag intact but makes the check report a missing DATA
    // identifier, as this row expects.
    noData[36] = 'x';
    QTest::newRow("no data") << noData << QStringList{"\tError: No DATA identifier detected"}
                             << uint8_t(0);
    // A null array makes Fixture write nothing, so the path names a file that does not exist.
    QTest::newRow("missing file") << QByteArray() << QStringList{"\tCan't open selected file"}
                                  << uint8_t(0);
}

void FileSelectionTest::Outcomes() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QFETCH(uint8_t, bit0);

    TWindowFixture f;
    f.Show();
    // With a device present the expected flags are bit 0 combined with 2, as the comparison below
    // shows.
    f.Backend->PlugVoiceDevice();
    // Lets the window take in the new device before Browse is clicked.
    f.Settle();
    const QString path = Fixture("source.wav", bytes);
    AnswerDialog(path);
    QTest::mouseClick(f.BrowseButton(), Qt::LeftButton);

    QVERIFY(FDialogSeen);
    QCOMPARE(FDialogTitle, QStringLiteral("Choose the file"));
    QCOMPARE(f.PathText(), path);
    QCOMPARE(f.InfoLines(), QStringList{"File information:"} + lines);
    QCOMPARE(f.ReadyFlags(), uint8_t(bit0 | 2));
    // With the device present, Load follows bit 0: on only for the passing row.
    QCOMPARE(f.LoadButton()->isEnabled(), bit0 == 1);
    // The edit did not take the focus, so no second check ran.
    QVERIFY(!f.Window->findChild<QLineEdit*>("SourceFilePathEdit")->hasFocus());
}

void FileSelectionTest::EnteringTheEditAppendsABlock() {
    TWindowFixture f;
    f.Show();
    const QString path = Fixture("a.wav", WavFile(SampleBytesFor(3)));
    AnswerDialog(path);
    QTest::mouseClick(f.BrowseButton(), Qt::LeftButton);
    const QStringList block = QStringList{"File information:"} + PassingLines(12);
    QCOMPARE(f.InfoLines(), block);

    // Re-checks the same path and appends a second whole block instead of replacing the panel.
    f.EnterPathEdit();
    QCOMPARE(f.InfoLines(), block + block);
    // No device was plugged here, so only bit 0 can be set.
    QCOMPARE(f.ReadyFlags(), uint8_t(1));

    // Leaving and entering again with an empty path adds a failing block and clears bit 0.
    f.Window->findChild<QWidget*>("SourceFileBrowseBut")->setFocus(Qt::TabFocusReason);
    f.SetPathText(QString());
    f.EnterPathEdit();
    const QStringList failing{"File information:", "\tCan't open selected file"};
    QCOMPARE(f.InfoLines(), block + block + failing);
    QCOMPARE(f.ReadyFlags(), uint8_t(0));
}

void FileSelectionTest::BrowseCancelEmptiesPanelAndPath() {
    TWindowFixture f;
    f.Show();
    // The first device is kept so it can be unplugged later; the second stays.
    TVirtualHidDevice* first = f.Backend->PlugVoiceDevice();
    f.Backend->PlugVoiceDevice();
    f.Settle();
    AnswerDialog(Fixture("ok.wav", WavFile(SampleBytesFor(4))));
    QTest::mouseClick(f.BrowseButton(), Qt::LeftButton);
    QVERIFY(f.LoadButton()->isEnabled());

    // An empty path makes the dialog callback reject, i.e. cancel.
    AnswerDialog(QString());
    QTest::mouseClick(f.BrowseButton(), Qt::LeftButton);
    QVERIFY(FDialogSeen);
    QCOMPARE(f.InfoLines(), QStringList());
    QCOMPARE(f.PathText(), QString());
    QVERIFY(!f.LoadButton()->isEnabled());
    // After the cancel the flags still read 3 while Load is off and the panel and path are empty.
    QCOMPARE(f.ReadyFlags(), uint8_t(3));

    // A hand-over to the second device applies the rule again: Load comes back on.
    f.Backend->Unplug(first);
    f.Settle();
    // With the first device gone, the remaining one is listed as "Mirelt: 0".
    QCOMPARE(f.DeviceLabels(), QStringList{"Mirelt: 0"});
    QVERIFY(f.LoadButton()->isEnabled());
}

// Each name carries blanks or quotes that trimming or unquoting would remove.
void FileSelectionTest::TextGoesToTheCheckUnchanged_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("trailing blank") << "voice.wav ";
    QTest::newRow("leading blank") << " voice.wav";
    QTest::newRow("quotation marks") << "\"voice\".wav";
}

void FileSelectionTest::TextGoesToTheCheckUnchanged() {
    QFETCH(QString, name);
    TWindowFixture f;
    f.Show();
    // Only the file with exactly this name exists; a trimmed or unquoted text would miss it.
    // The text is the bare name, read from the current folder, so its blanks are its ends.
    Fixture(name, WavFile(SampleBytesFor(2)));
    // The current folder is restored before any QCOMPARE, since a failing comparison returns at
    // once and would leave the process in the temporary folder.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(FDir->path()));
    f.SetPathText(name);
    f.EnterPathEdit();
    const QStringList lines = f.InfoLines();
    // Moving focus away first makes the next EnterPathEdit a new entry, which runs a new check.
    f.Window->findChild<QWidget*>("SourceFileBrowseBut")->setFocus(Qt::TabFocusReason);
    f.SetPathText(name.trimmed().remove(QLatin1Char('"')));
    f.EnterPathEdit();
    const QString lastAfterCleaning = f.InfoLines().last();
    QDir::setCurrent(previous);

    QCOMPARE(lines, QStringList{"File information:"} + PassingLines(8));
    QCOMPARE(lastAfterCleaning, QStringLiteral("\tCan't open selected file"));
}

void FileSelectionTest::DialogAcceptsANameThatDoesNotExist() {
    TWindowFixture f;
    f.Show();
    // A null array writes no file, so the dialog is given a name that does not exist.
    const QString path = Fixture("not-there.wav", QByteArray());
    AnswerDialog(path);
    QTest::mouseClick(f.BrowseButton(), Qt::LeftButton);
    QVERIFY(FDialogSeen);
    QCOMPARE(f.PathText(), path);
    QCOMPARE(f.InfoLines(), (QStringList{"File information:", "\tCan't open selected file"}));
}

void FileSelectionTest::RegainingWindowFocusRunsNoCheck() {
    TWindowFixture f;
    f.Show();
    // Entering the empty edit adds the two-line failing block.
    f.EnterPathEdit();
    QCOMPARE(f.InfoLines().size(), 2);
    // Another window takes the activation and gives it back; the edit was never left.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QApplication::setActiveWindow(f.Window.get());
    QVERIFY(QTest::qWaitForWindowActive(f.Window.get()));
    QVERIFY(f.Window->findChild<QLineEdit*>("SourceFilePathEdit")->hasFocus());
    // Still two lines: reactivating the window did not count as entering the edit again.
    QCOMPARE(f.InfoLines().size(), 2);
}

void FileSelectionTest::DialogSettings() {
    TWindowFixture f;
    f.Show();
    QFileDialog* dialog = nullptr;
    // The dialog pointer is kept past the rejection and its settings are read after the click
    // returns, so the window must keep the dialog object alive.
    QTimer::singleShot(0, this, [&dialog] {
        dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog) {
            dialog->reject();
        }
    });
    QTest::mouseClick(f.BrowseButton(), Qt::LeftButton);
    QVERIFY(dialog);
    QCOMPARE(dialog->objectName(), QStringLiteral("OpenFileDlg"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Choose the file"));
    // The WAV filter first and chosen; sound of other kinds, for Convert, after it.
    QCOMPARE(dialog->nameFilters().size(), 2);
    QCOMPARE(dialog->nameFilters().first(), QStringLiteral("wav (*.wav)"));
    QCOMPARE(dialog->selectedNameFilter(), QStringLiteral("wav (*.wav)"));
    const QString sound = dialog->nameFilters().last();
    QVERIFY2(sound.startsWith(QStringLiteral("Sound files (")), qPrintable(sound));
    for (const char* pattern : {"*.mp3", "*.flac", "*.ogg", "*.opus", "*.aiff"}) {
        QVERIFY2(sound.contains(QLatin1String(pattern)), pattern);
    }
    // AnyFile is what lets the dialog accept a name that does not exist, as
    // DialogAcceptsANameThatDoesNotExist relies on.
    QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
    QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
    QCOMPARE(dialog->directory().absolutePath(), QDir::homePath());
    QCOMPARE(dialog->defaultSuffix(), QString());
}

QTEST_MAIN(FileSelectionTest)
#include "FileSelectionTest.moc"
