#include "AppTestSupport.h"

#include "audio/AdpcmFiles.h"

#include "audio/AdpcmEncoding.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include "GrowingFile.h"

#include <algorithm>
#include <vector>

// "Best sound": placed in free space, Load writes the search encoder's stream when it is ticked
// and exactly what it wrote before when not, and the choice outlives the window.
class BestSoundTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void BoxSitsInFreeSpace();
    void LoadWritesTheChosenStream_data();
    void LoadWritesTheChosenStream();
    void ChoiceIsRemembered();
    void TheWindowStaysAliveWhileItSearches();
    void SourceThatChangesWhileSearchedIsNotSent();
};

namespace {

QCheckBox* BestSoundBox(const TWindowFixture& f) {
    return f.Window->findChild<QCheckBox*>("BestSoundCB");
}

std::vector<int16_t> SourceSamples(const QString& wavPath) {
    const QByteArray bytes = ReadBytes(wavPath).mid(44);
    std::vector<int16_t> samples;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        samples.push_back(int16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
    return samples;
}

QByteArray Stream(const std::vector<int16_t>& samples, TEncoderChoice choice) {
    const std::vector<uint8_t> s = EncodeSamples(samples.data(), samples.size(), choice);
    return QByteArray(reinterpret_cast<const char*>(s.data()), qsizetype(s.size()));
}

} // namespace

void BestSoundTest::initTestCase() {
    QVERIFY(!TestSettingsDir().isEmpty());
}

// Each test starts as on a machine that never ran Orvane.
void BestSoundTest::init() {
    QVERIFY(QDir(TestSettingsDir()).removeRecursively());
    QVERIFY(QDir().mkpath(TestSettingsDir()));
}

void BestSoundTest::BoxSitsInFreeSpace() {
    TWindowFixture f;
    f.Show();
    QCheckBox* box = BestSoundBox(f);
    QVERIFY(box);
    QCOMPARE(box->parentWidget(), f.Window.get());
    QCOMPARE(box->geometry(), QRect(224, 146, 97, 17));
    QCOMPARE(box->text(), QStringLiteral("Best sound"));
    QCOMPARE(box->accessibleName(), QStringLiteral("Best sound"));
    QVERIFY(!box->isChecked());
    QVERIFY(box->isVisible());
    // Nothing else on the window overlaps it, and its caption fits.
    for (QWidget* other : f.Window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other != box && other->isVisible()) {
            QVERIFY2(!other->geometry().intersects(box->geometry()),
                     qPrintable(other->objectName()));
        }
    }
    QVERIFY(box->sizeHint().width() <= box->width());
}

void BestSoundTest::LoadWritesTheChosenStream_data() {
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QStringList>("lines");
    const QString creating = "Info: Creating an output ADPCM file";
    const QString start = "Info: Start transmission to Voice device";
    const QString decoded = "Info: Create decoded wav file";
    const QString completed = "Info: Operation completed";
    QTest::newRow("unticked") << false << QStringList{creating, start, decoded, completed};
    QTest::newRow("ticked") << true
                            << QStringList{"Info: Encoding for best sound", creating, start,
                                           decoded, completed};
}

void BestSoundTest::LoadWritesTheChosenStream() {
    QFETCH(bool, ticked);
    QFETCH(QStringList, lines);
    TDownloadFixture f(3000);
    BestSoundBox(f)->setChecked(ticked);
    f.TickDecodedBox();
    f.ClickLoad();
    QCOMPARE(f.DownloadLines(), lines);

    const std::vector<int16_t> samples = SourceSamples(f.Source);
    const QByteArray adpcm = ReadBytes(f.Beside("voice.adpcm"));
    const TEncoderChoice choice = ticked ? TEncoderChoice::Search : TEncoderChoice::Reference;
    QVERIFY(adpcm == Stream(samples, choice));
    QVERIFY(Stream(samples, TEncoderChoice::Search) != Stream(samples, TEncoderChoice::Reference));
    // The device got that stream, and the decoded file is what the device plays of it.
    const auto streams = f.Device->ReceivedStreams();
    QCOMPARE(int(streams.size()), 1);
    const auto& received = streams[0];
    QVERIFY(QByteArray(reinterpret_cast<const char*>(received.data()),
                       qsizetype(received.size())) == adpcm);
    const QString expected = f.Beside("expected.wav");
    QVERIFY(DecodeAdpcmFile(QFile::encodeName(f.Beside("voice.adpcm")).toStdString(),
                            QFile::encodeName(expected).toStdString())
                .Ok());
    QVERIFY(ReadBytes(f.Beside("voice_recovered.wav")) == ReadBytes(expected));
    QVERIFY(f.LoadButton()->isEnabled());
    QVERIFY(BestSoundBox(f)->isEnabled());
}

void BestSoundTest::ChoiceIsRemembered() {
    for (bool choice : {true, false, true}) {
        {
            TWindowFixture f;
            BestSoundBox(f)->setChecked(choice);
        }
        TWindowFixture next;
        QCOMPARE(BestSoundBox(next)->isChecked(), choice);
    }
    // Kept in the settings folder this test set, and nowhere else.
    QVERIFY(!QDir(TestSettingsDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// The search takes seconds on a long source: meanwhile the window handles its events, shows the
// encoding's progress and keeps the commands that would disturb it locked, as during a transfer.
void BestSoundTest::TheWindowStaysAliveWhileItSearches() {
    TDownloadFixture f(200000); // 400,000 samples, 50 s
    BestSoundBox(f)->setChecked(true);
    auto* bar = f.Window->findChild<QProgressBar*>(QStringLiteral("TransmissionProgress_Bar"));
    int ticksWhileEncoding = 0;
    int progressSeen = 0;
    bool locked = true;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (f.DownloadLines().value(1) != QStringLiteral("Info: Creating an output ADPCM file") ||
            f.DownloadLines().size() != 2) {
            return; // not encoding now
        }
        ++ticksWhileEncoding;
        progressSeen = std::max(progressSeen, bar->value());
        for (const char* name : {"SourceFileBrowseBut", "SourceFilePathEdit", "Download2Device1But",
                                 "PreviewBut", "SpeakBut", "ConvertBut"}) {
            locked = locked && !f.Window->findChild<QWidget*>(name)->isEnabled();
        }
    });
    watch.start(5);
    f.ClickLoad();
    watch.stop();
    QVERIFY2(ticksWhileEncoding > 1, qPrintable(QString::number(ticksWhileEncoding)));
    QVERIFY2(progressSeen > 0, "the progress bar never moved while encoding");
    QVERIFY(locked);
    QCOMPARE(
        f.DownloadLines(),
        (QStringList{"Info: Encoding for best sound", "Info: Creating an output ADPCM file",
                     "Info: Start transmission to Voice device", "Info: Operation completed"}));
    QCOMPARE(bar->value(), 0);
    QVERIFY(ReadBytes(f.Beside("voice.adpcm")) ==
            Stream(SourceSamples(f.Source), TEncoderChoice::Search));
    QVERIFY(f.LoadButton()->isEnabled());
}

// The search reads the source while the window runs; a source that grows meanwhile is not sent.
void BestSoundTest::SourceThatChangesWhileSearchedIsNotSent() {
    TDownloadFixture f(20000);
    BestSoundBox(f)->setChecked(true);
    f.Window->findChild<QCheckBox*>("DecFileCreateCB")->setChecked(true);
    {
        // Two seconds' growth: the search encoder under a sanitizer reads slower than it.
        const TGrowingFile growing(QFile::encodeName(f.Source).toStdString(), 128 * 1024);
        f.ClickLoad();
    }
    QCOMPARE(f.DownloadLines(),
             (QStringList{
                 "Info: Encoding for best sound", "Info: Creating an output ADPCM file",
                 QStringLiteral("Error: %1: the source changed while it was read").arg(f.Source)}));
    QCOMPARE(f.Device->Reports().size(), size_t(0));
    QCOMPARE(QDir(f.Dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QFileInfo(f.Source).fileName()});
    QVERIFY(f.LoadButton()->isEnabled());
}

QTEST_MAIN(BestSoundTest)
#include "BestSoundTest.moc"
