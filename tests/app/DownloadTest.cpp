/*
 * Runs complete loads through TDownloadFixture and checks them against references built here.
 * ExpectedReports rebuilds the 65-byte reports from the ADPCM file by the stream rules, and the
 * device's rebuilt streams are compared with the file cut at Cap bytes. Other cases check the
 * progress bar's positions and maximum, the info lines with and without the decoded-file box, the
 * names of the files written beside the source, that a second load releases the first converter,
 * and that the sent stream is what was written even if the file changes during the transfer.
 */
#include "AppTestSupport.h"

#include "audio/AdpcmFiles.h"

#include "OrvaneProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <algorithm>

// "Load to voice device" end to end: the reports the device receives, the progress bar, the
// info lines and the files written beside the source.
class DownloadTest : public QObject {
    Q_OBJECT
private slots:
    void ReportSequences_data();
    void ReportSequences();
    void ProgressPositions_data();
    void ProgressPositions();
    void InfoLines_data();
    void InfoLines();
    void DecodedFileHoldsTheWholeAdpcmFile();
    void OutputPaths_data();
    void OutputPaths();
    void SecondDownloadReleasesTheFirstConverter();
    void SendsWhatItWroteNotTheFileReadBack();
};

namespace {

// Equals MaxStreamLength: 8192 payloads of 64 bytes less the 4 length bytes.
constexpr qsizetype Cap = 524284;

// The reports of a complete transfer of `file`, built from the stream's definition: one reused
// buffer, the length first, 60 data bytes in the first report and 64 in every later one.
QList<QByteArray> ExpectedReports(const QByteArray& file) {
    // Longer files are cut to Cap, and the length field carries the cut length.
    const qsizetype length = std::min(file.size(), Cap);
    // Byte 0 is the report ID, left at 0; bytes 1..4 hold the length, written once and kept in the
    // first report only because later reports overwrite them with data.
    QByteArray buffer(65, '\0');
    for (int i = 0; i < 4; ++i) {
        buffer[1 + i] = char((length >> (8 * i)) & 0xFF);
    }
    QList<QByteArray> reports;
    // fill is the first data position: 5 in the first report, 1 after it. The reused buffer makes
    // a short last report keep the previous report's bytes behind its data; 100 bytes give 60 at
    // 5..64, then 40 at 1..40 with 41..64 left from report one.
    for (qsizetype sent = 0, fill = 5; sent < length; fill = 1) {
        const qsizetype c = std::min(65 - fill, length - sent);
        std::copy_n(file.constData() + sent, c, buffer.data() + fill);
        reports << buffer;
        sent += c;
    }
    return reports;
}

QByteArray Bytes(const std::vector<uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

} // namespace

void DownloadTest::ReportSequences_data() {
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<int>("reports");
    QTest::addColumn<QByteArray>("lengthBytes");
    // An empty file sends nothing, not even a report with the length.
    QTest::newRow("0") << qsizetype(0) << 0 << QByteArray();
    QTest::newRow("60") << qsizetype(60) << 1 << QByteArray("\x3C\0\0\0", 4);
    QTest::newRow("61") << qsizetype(61) << 2 << QByteArray("\x3D\0\0\0", 4);
    QTest::newRow("100") << qsizetype(100) << 2 << QByteArray("\x64\0\0\0", 4);
    // 1000 = 0x3E8, stored as E8 03; 60 + 15 × 64 = 1020 >= 1000 while 956 < 1000, so 16 reports.
    QTest::newRow("1000") << qsizetype(1000) << 16 << QByteArray("\xE8\x03\0\0", 4);
    // Cap 524284 = 0x7FFFC, stored little-endian as FC FF 07 00; 60 + 8191 × 64 = 524284 fills
    // exactly 8192 reports, and a longer file sends no more.
    QTest::newRow("cap") << Cap << 8192 << QByteArray("\xFC\xFF\x07\0", 4);
    QTest::newRow("over cap") << Cap + 777 << 8192 << QByteArray("\xFC\xFF\x07\0", 4);
}

void DownloadTest::ReportSequences() {
    QFETCH(qsizetype, size);
    QFETCH(int, reports);
    QFETCH(QByteArray, lengthBytes);

    TDownloadFixture f(size);
    f.ClickLoad();
    const QByteArray adpcm = ReadBytes(f.Beside("voice.adpcm"));
    QCOMPARE(adpcm.size(), size);
    const auto sent = f.Device->Reports();
    QCOMPARE(int(sent.size()), reports);
    const QList<QByteArray> expected = ExpectedReports(adpcm);
    QCOMPARE(expected.size(), reports);
    for (int i = 0; i < reports; ++i) {
        const QByteArray report = Bytes(sent[size_t(i)]);
        QCOMPARE(report.size(), 65);
        if (i == 0) {
            QCOMPARE(report.mid(1, 4), lengthBytes);
        }
        // A lone report's bytes behind its data carry no meaning; every other byte is defined.
        const qsizetype defined = reports == 1 ? 5 + size : 65;
        QVERIFY2(report.left(defined) == expected[i].left(defined),
                 qPrintable(QStringLiteral("report %1").arg(i)));
    }
    // 61 bytes: the second report carries one data byte at position 1, and bytes 2..64 are still
    // the first report's.
    if (size == 61) {
        QCOMPARE(Bytes(sent[1]).mid(2), Bytes(sent[0]).mid(2));
    }
    // The device rebuilds exactly the first L bytes of the file.
    const auto streams = f.Device->ReceivedStreams();
    // An empty file leaves the device no stream to rebuild.
    if (size > 0) {
        QCOMPARE(int(streams.size()), 1);
        QVERIFY(Bytes(streams[0]) == adpcm.left(Cap));
    }
    const bool capped = size > Cap;
    QCOMPARE(f.DownloadLines().contains("Info: Truncating an output ADPCM file"), capped);
    QCOMPARE(f.DownloadLines().last(), QStringLiteral("Info: Operation completed"));
}

void DownloadTest::ProgressPositions_data() {
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<QList<int>>("positions");
    QList<int> thousand;
    // The bar moves 65 per report, capped at the size: 65, 130, ... 975 for the first fifteen
    // reports, then 1000, then back to 0.
    for (int p = 65; p <= 975; p += 65) {
        thousand << p;
    }
    thousand << 1000 << 0;
    QTest::newRow("0") << qsizetype(0) << QList<int>{};
    QTest::newRow("100") << qsizetype(100) << QList<int>{65, 100, 0};
    QTest::newRow("1000") << qsizetype(1000) << thousand;
}

void DownloadTest::ProgressPositions() {
    QFETCH(qsizetype, size);
    QFETCH(QList<int>, positions);
    TDownloadFixture f(size);
    auto* bar = f.Window->findChild<QProgressBar*>("TransmissionProgress_Bar");
    QList<int> seen;
    connect(bar, &QProgressBar::valueChanged, this, [&seen](int value) { seen << value; });
    QList<int> maxima;
    f.Device->SetWriteEvent([&](size_t) { maxima << bar->maximum(); });
    f.ClickLoad();
    QCOMPARE(seen, positions);
    // The maximum is the file size at every report.
    QCOMPARE(maxima, QList<int>(f.Device->Reports().size(), int(size)));
    // An empty file leaves the bar empty, not busy.
    QCOMPARE(bar->value(), 0);
    // Keeping maximum above minimum is what keeps QProgressBar out of its busy display.
    QVERIFY(bar->maximum() > bar->minimum());
}

void DownloadTest::InfoLines_data() {
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("box");
    QTest::addColumn<QStringList>("lines");
    const QString creating = "Info: Creating an output ADPCM file";
    const QString start = "Info: Start transmission to Voice device";
    const QString decoded = "Info: Create decoded wav file";
    const QString completed = "Info: Operation completed";
    QTest::newRow("box clear") << qsizetype(300) << false
                               << QStringList{creating, start, completed};
    QTest::newRow("box ticked") << qsizetype(300) << true
                                << QStringList{creating, start, decoded, completed};
    // Cap + 1 is the smallest file that is cut, which adds the truncating line between creating
    // and start.
    QTest::newRow("capped") << Cap + 1 << false
                            << QStringList{creating, "Info: Truncating an output ADPCM file", start,
                                           completed};
}

void DownloadTest::InfoLines() {
    QFETCH(qsizetype, size);
    QFETCH(bool, box);
    QFETCH(QStringList, lines);
    TDownloadFixture f(size);
    if (box) {
        f.TickDecodedBox();
    }
    f.ClickLoad();
    QCOMPARE(f.InfoLines().first(), QStringLiteral("File information:"));
    QCOMPARE(f.DownloadLines(), lines);
    QCOMPARE(QFileInfo::exists(f.Beside("voice_recovered.wav")), box);
    QVERIFY(f.LoadButton()->isEnabled());
    QVERIFY(f.BrowseButton()->isEnabled());
}

void DownloadTest::DecodedFileHoldsTheWholeAdpcmFile() {
    TDownloadFixture f(Cap + 4096);
    f.TickDecodedBox();
    f.ClickLoad();
    const QByteArray decoded = ReadBytes(f.Beside("voice_recovered.wav"));
    // 44 header bytes plus 4 per ADPCM byte, two 16-bit samples from its two codes, for all Cap +
    // 4096 bytes, not only the Cap sent.
    QCOMPARE(decoded.size(), 44 + 4 * (Cap + 4096));
    // The same file decoded on its own, whole.
    const QString reference = f.Beside("reference.wav");
    QVERIFY(DecodeAdpcmFile(QFile::encodeName(f.Beside("voice.adpcm")).toStdString(),
                            QFile::encodeName(reference).toStdString())
                .Ok());
    QVERIFY(decoded == ReadBytes(reference));
}

void DownloadTest::OutputPaths_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("adpcm");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("plain") << "hello.wav"
                           << "hello.adpcm"
                           << "hello_recovered.wav";
    // HELLO.WAV keeps .WAV on the decoded file, while the ADPCM file gets lowercase .adpcm.
    QTest::newRow("capitals") << "HELLO.WAV"
                              << "HELLO.adpcm"
                              << "HELLO_recovered.WAV";
    // Only a final .wav extension is replaced; a folder named .wav, no extension or .wav inside
    // the name leave the whole file name as the stem.
    QTest::newRow("folder named .wav") << "clips.wav/a.wav"
                                       << "clips.wav/a.adpcm"
                                       << "clips.wav/a_recovered.wav";
    QTest::newRow("no extension") << "voice"
                                  << "voice.adpcm"
                                  << "voice_recovered.wav";
    QTest::newRow(".wav inside") << "a.wav.bak"
                                 << "a.wav.bak.adpcm"
                                 << "a.wav.bak_recovered.wav";
}

void DownloadTest::OutputPaths() {
    QFETCH(QString, source);
    QFETCH(QString, adpcm);
    QFETCH(QString, decoded);
    TDownloadFixture f(200, source);
    const QByteArray original = ReadBytes(f.Source);
    f.TickDecodedBox();
    f.ClickLoad();
    QCOMPARE(f.DownloadLines().last(), QStringLiteral("Info: Operation completed"));
    QCOMPARE(ReadBytes(f.Source), original);
    QCOMPARE(ReadBytes(f.Dir.filePath(adpcm)).size(), 200);
    // 200 ADPCM bytes decode to 400 samples, 800 bytes, behind the 44-byte header.
    QCOMPARE(ReadBytes(f.Dir.filePath(decoded)).size(), 44 + 800);
    // Nothing else was written.
    QCOMPARE(QDir(QFileInfo(f.Source).path()).entryList(QDir::Files).size(), 3);
}

void DownloadTest::SecondDownloadReleasesTheFirstConverter() {
    TDownloadFixture f(500);
    QCOMPARE(TOrvaneProbe::Converter(*f.Window), nullptr);
    f.ClickLoad();
    QVERIFY(TOrvaneProbe::Converter(*f.Window));
    // Still one descriptor after the second load, so the first converter was released and did not
    // keep its source open beside the new one.
    QCOMPARE(OpenDescriptorsOf(f.Source), 1); // the converter holds its source
    f.ClickLoad();
    QCOMPARE(OpenDescriptorsOf(f.Source), 1);
    // The ADPCM file itself is not held open after a load.
    QCOMPARE(OpenDescriptorsOf(f.Beside("voice.adpcm")), 0);
    QCOMPARE(int(f.Device->ReceivedStreams().size()), 2);
    QCOMPARE(f.DownloadLines().count("Info: Operation completed"), 2);
}

// The stream is what the converter wrote: the ADPCM file spoilt in place at the first report,
// or the cap's worth and more of it, changes nothing the device receives.
void DownloadTest::SendsWhatItWroteNotTheFileReadBack() {
    TDownloadFixture f(Cap + 500);
    QByteArray written;
    f.Device->SetWriteEvent([&](size_t index) {
        // At the first report the file already holds all Cap + 500 bytes; overwriting it in place
        // with 0x5A must not reach the device.
        if (index == 0) {
            written = ReadBytes(f.Beside("voice.adpcm"));
            QFile file(f.Beside("voice.adpcm"));
            if (file.open(QIODevice::ReadWrite)) {
                file.write(QByteArray(written.size(), '\x5A'));
            }
        }
    });
    f.ClickLoad();
    QCOMPARE(f.DownloadLines().last(), QStringLiteral("Info: Operation completed"));
    QCOMPARE(written.size(), Cap + 500);
    const auto streams = f.Device->ReceivedStreams();
    QCOMPARE(int(streams.size()), 1);
    // The stream equals the file as it was before it was spoilt, cut at Cap, so the sender did not
    // read the file back after the first report.
    QVERIFY(Bytes(streams[0]) == written.left(Cap));
}

QTEST_MAIN(DownloadTest)
#include "DownloadTest.moc"
