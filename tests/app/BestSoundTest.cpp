#include "AppTestSupport.h"

#include "audio/AdpcmEncoding.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QTest>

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
    TWavHandler decoder(nullptr, nullptr);
    const QString expected = f.Beside("expected.wav");
    QVERIFY(decoder.Adpcm2Wav(QFile::encodeName(f.Beside("voice.adpcm")).constData(),
                              QFile::encodeName(expected).constData()));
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

QTEST_MAIN(BestSoundTest)
#include "BestSoundTest.moc"
