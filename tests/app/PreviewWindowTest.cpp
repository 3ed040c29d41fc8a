/*
 * Tests the main window's Preview button and the TPreviewWindow it opens, on the offscreen
 * platform with no audio output. Source writes 16-bit little-endian sine tones as WAV files into
 * FDir, and Check runs the path check the way the user does. OpenPreview looks among all top-level
 * widgets for exactly one visible preview, so a second window fails a test just as a missing one
 * does. ColumnsWith and TallestWave measure an image grabbed from TWaveformView by matching the
 * WaveBlue colour, ignoring alpha.
 */
#include "AppTestSupport.h"

#include "app/PreviewWindow.h"
#include "app/WaveformView.h"
#include "audio/AdpcmCodec.h"
#include "hid/virtual/VirtualHidDevice.h"
#include "preview/WaveformPeaks.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

// The Preview button of the main window and the preview window it opens, on the offscreen
// platform with no sound server to reach.
class PreviewWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void ButtonSitsRightOfBrowse();
    void ButtonFollowsTheCheck();
    void ButtonIsLockedDuringATransfer();
    void OneWindowFollowsTheCheckedSource();
    void ShowsTheSoundOfTheEncoderLoadWouldUse();
    void WithoutAudioOutputTheDrawingStillWorks();
    void DrawingFollowsTheWindowSize();
    void ClickGivesTheSampleUnderThePointer();

private:
    QString Source(const QString& name, int samples, int amplitude);
    static TPreviewWindow* OpenPreview();
    // One temporary directory shared by every test function; initTestCase checks it before any
    // Source call writes into it.
    QTemporaryDir FDir;
};

namespace {

QPushButton* PreviewButton(const TWindowFixture& f) {
    return f.Window->findChild<QPushButton*>("PreviewBut");
}

// Pixel columns of `image` in [x0, x1) that hold a pixel of `colour` between rows y0 and y1.
int ColumnsWith(const QImage& image, int x0, int x1, int y0, int y1, QRgb colour) {
    // Each column adds at most one to the count, because the inner loop stops at the first match.
    int count = 0;
    for (int x = x0; x < x1; ++x) {
        for (int y = y0; y < y1; ++y) {
            // Masking with 0xFFFFFF drops the alpha byte, so only red, green and blue have to
            // match.
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) {
                ++count;
                break;
            }
        }
    }
    return count;
}

// The colour the tests expect the waveform painter to use for wave pixels.
const QRgb WaveBlue = qRgb(40, 90, 160);

// The tallest run of wave pixels in the columns [x0, x1) between rows y0 and y1.
int TallestWave(const QImage& image, int x0, int x1, int y0, int y1) {
    int tallest = 0;
    for (int x = x0; x < x1; ++x) {
        int height = 0;
        for (int y = y0; y < y1; ++y) {
            // The height is the number of wave-coloured pixels in the column between y0 and y1,
            // wherever they sit in that range.
            height += (image.pixel(x, y) & 0xFFFFFF) == (WaveBlue & 0xFFFFFF) ? 1 : 0;
        }
        tallest = std::max(tallest, height);
    }
    return tallest;
}

// Runs the check on `path` the way the user does: leave the path edit, then enter it again.
void Check(const TWindowFixture& f, const QString& path) {
    // Moving focus to the device list first makes the next entry into the path edit a fresh one,
    // which is what runs the check.
    f.Window->findChild<QWidget*>("USBVoiceDevLB")->setFocus(Qt::MouseFocusReason);
    f.SetPathText(path);
    f.EnterPathEdit();
}

} // namespace

void PreviewWindowTest::initTestCase() {
    QVERIFY(FDir.isValid());
}

// A tone of `amplitude`, which the codec follows closely.
QString PreviewWindowTest::Source(const QString& name, int samples, int amplitude) {
    QByteArray data;
    for (int i = 0; i < samples; ++i) {
        // The phase advances 0.05 rad per sample, so one period is about 126 samples and the peak
        // reaches the full amplitude: with 10000, sample 31 gives about 9998.
        const auto s = int16_t(std::lround(amplitude * std::sin(i * 0.05)));
        // Low byte first, so the samples are little-endian.
        data.append(char(s & 0xFF)).append(char((s >> 8) & 0xFF));
    }
    const QString path = FDir.filePath(name);
    // QVERIFY returns from a void function, so it runs inside a lambda here; on failure the test
    // is marked failed and Source still returns the path.
    [&] { QVERIFY(WriteBytes(path, WavFile(data))); }();
    return path;
}

TPreviewWindow* PreviewWindowTest::OpenPreview() {
    TPreviewWindow* found = nullptr;
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* preview = qobject_cast<TPreviewWindow*>(w); preview && preview->isVisible()) {
            found = preview;
            ++count;
        }
    }
    // Null when no preview is visible or when more than one is.
    return count == 1 ? found : nullptr;
}

void PreviewWindowTest::ButtonSitsRightOfBrowse() {
    TWindowFixture f;
    QPushButton* button = PreviewButton(f);
    QVERIFY(button);
    QCOMPARE(button->parent(), f.Window->findChild<QGroupBox*>("SourceFileGroup"));
    // Coordinates are inside the group box; Browse ends at x 257, so the button sits to its right.
    QCOMPARE(button->geometry(), QRect(396, 43, 60, 17));
    QCOMPARE(button->text(), QStringLiteral("Preview"));
    QCOMPARE(button->accessibleName(), QStringLiteral("Preview"));
    // Clear of every other control in its group.
    for (QWidget* other : button->parentWidget()->findChildren<QWidget*>()) {
        // Only direct children of the group are compared, since grandchildren use other
        // coordinates.
        if (other != button && other->parentWidget() == button->parentWidget()) {
            QVERIFY2(!other->geometry().intersects(button->geometry()),
                     qPrintable(other->objectName()));
        }
    }
    // Disabled before any file has passed the check.
    QVERIFY(!button->isEnabled());
    // In the tab chain after the laid-out controls, which keep their order.
    QWidget* walk = f.Window->findChild<QWidget*>("DecFileCreateCB");
    // The walk stops after 10 steps, so a button that is missing from the chain fails the compare
    // instead of looping forever.
    for (int steps = 0; walk != button && steps < 10; ++steps) {
        walk = walk->nextInFocusChain();
    }
    QCOMPARE(walk, button);
}

void PreviewWindowTest::ButtonFollowsTheCheck() {
    TWindowFixture f;
    f.Show();
    // Each case is followed by a check of rate.wav, so the button must turn off again after every
    // passing file; a 10-sample file still passes.
    const struct {
        QString Path;
        bool Enabled;
    } cases[] = {
        {Source(QStringLiteral("pass.wav"), 800, 3000), true},
        {FDir.filePath(QStringLiteral("missing.wav")), false},
        {Source(QStringLiteral("pass2.wav"), 10, 3000), true},
    };
    const QString rate = FDir.filePath(QStringLiteral("rate.wav"));
    // The same WAV helper with a rate of 16000, which the check must refuse.
    QVERIFY(WriteBytes(rate, WavFile(QByteArray(100, 1), 16000)));
    for (const auto& c : cases) {
        Check(f, c.Path);
        QCOMPARE(PreviewButton(f)->isEnabled(), c.Enabled);
        Check(f, rate);
        QVERIFY(!PreviewButton(f)->isEnabled());
    }
}

void PreviewWindowTest::ButtonIsLockedDuringATransfer() {
    TDownloadFixture f(20000);
    QVERIFY(PreviewButton(f)->isEnabled());
    int checked = 0;
    bool enabledMidway = false;
    // The callback runs on each write to the device during the Load and records whether the button
    // was ever enabled while the transfer was running.
    f.Device->SetWriteEvent([&](size_t) {
        enabledMidway = enabledMidway || PreviewButton(f)->isEnabled();
        ++checked;
    });
    f.ClickLoad();
    // Without at least one write, the next check would pass without proving anything.
    QVERIFY(checked > 0);
    QVERIFY(!enabledMidway);
    // Enabled again once the transfer has ended.
    QVERIFY(PreviewButton(f)->isEnabled());
}

void PreviewWindowTest::OneWindowFollowsTheCheckedSource() {
    TWindowFixture f;
    f.Show();
    const QString first = Source(QStringLiteral("first.wav"), 8000, 10000);
    const QString second = Source(QStringLiteral("second.wav"), 16000, 10000);
    Check(f, first);
    QTest::mouseClick(PreviewButton(f), Qt::LeftButton);
    TPreviewWindow* preview = OpenPreview();
    QVERIFY(preview);
    QVERIFY(preview->isWindow());
    QCOMPARE(preview->SourcePath(), first);
    QCOMPARE(preview->Sound().Source().size(), size_t(8000));
    auto* quality = preview->findChild<QLabel*>("QualityLab");
    // An amplitude of 10000 gives 20·log10(10000/32768) ≈ -10.3 dBFS, and 8000 samples are shown
    // as 1.00 s.
    QVERIFY2(quality->text().startsWith(QStringLiteral("1.00 s, peak -10.3 dBFS, SNR ")),
             qPrintable(quality->text()));

    // With the window open, checking another source retargets the same window; 16000 samples are
    // shown as 2.00 s.
    Check(f, second);
    QCOMPARE(OpenPreview(), preview);
    QCOMPARE(preview->SourcePath(), second);
    QVERIFY2(quality->text().startsWith(QStringLiteral("2.00 s")), qPrintable(quality->text()));

    // A second click brings the same window forward.
    QTest::mouseClick(PreviewButton(f), Qt::LeftButton);
    QCOMPARE(OpenPreview(), preview);

    // Closing the main window closes the preview too.
    f.Window->close();
    QVERIFY(!preview->isVisible());
}

// "Best sound" changes what Load writes, so the preview shows that stream's sound, at once.
void PreviewWindowTest::ShowsTheSoundOfTheEncoderLoadWouldUse() {
    // The device sound is compared with the codes of each encoder choice, decoded sample by
    // sample.
    TWindowFixture f;
    f.Show();
    const QString source = Source(QStringLiteral("tone.wav"), 4000, 20000);
    Check(f, source);
    auto* bestSound = f.Window->findChild<QCheckBox*>("BestSoundCB");
    QVERIFY(bestSound);
    bestSound->setChecked(false);
    QTest::mouseClick(PreviewButton(f), Qt::LeftButton);
    TPreviewWindow* preview = OpenPreview();
    QVERIFY(preview);
    const std::vector<int16_t>& samples = preview->Sound().Source();
    const auto decoded = [&](const std::vector<uint8_t>& codes) {
        // A new codec for each call, so every decode starts from the same state and no state
        // carries over between comparisons.
        TAdpcmCodec codec;
        std::vector<int16_t> played;
        for (uint8_t code : codes) {
            played.push_back(codec.Decode(code));
        }
        return played;
    };
    QVERIFY(preview->Sound().Device() == decoded(EncodeCodes(samples, TEncoderChoice::Reference)));

    bestSound->setChecked(true);
    // The checkbox change alone updates the window; there is no second click.
    QVERIFY(preview->Sound().Device() == decoded(EncodeCodes(samples, TEncoderChoice::Search)));
    // Proves the two encoders really differ on this tone; otherwise the two checks above could not
    // tell them apart.
    QVERIFY(preview->Sound().Device() != decoded(EncodeCodes(samples, TEncoderChoice::Reference)));
    bestSound->setChecked(false);
    QVERIFY(preview->Sound().Device() == decoded(EncodeCodes(samples, TEncoderChoice::Reference)));
}

void PreviewWindowTest::WithoutAudioOutputTheDrawingStillWorks() {
    // A preview window on its own, with no main window behind it.
    TPreviewWindow preview;
    QVERIFY(preview.ShowSource(Source(QStringLiteral("tone.wav"), 4000, 20000)));
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    // Pressable all the same: a press looks for an output again, and says why none plays.
    for (const char* name : {"PlaySourceBut", "PlayDeviceBut"}) {
        auto* button = preview.findChild<QPushButton*>(name);
        QVERIFY(button);
        QVERIFY(button->isEnabled());
        QVERIFY2(button->toolTip().startsWith(QStringLiteral("No audio output")),
                 qPrintable(button->toolTip()));
        // A press must not start playback: Stop stays disabled and the status label gives the
        // reason.
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!preview.findChild<QPushButton*>("StopBut")->isEnabled());
        QVERIFY(preview.findChild<QLabel*>("AudioLab")->text().startsWith("No audio output"));
    }
    QVERIFY(!preview.findChild<QPushButton*>("StopBut")->isEnabled());
    // After the presses, the status label reads the same as the buttons' tooltip.
    QCOMPARE(preview.findChild<QLabel*>("AudioLab")->text(),
             preview.findChild<QPushButton*>("PlaySourceBut")->toolTip());

    auto* view = preview.findChild<TWaveformView*>("WaveformView");
    const QImage image = view->grab().toImage();
    // The rows above the time axis are split in two, with the source lane on top and the device
    // lane below.
    const int lanes = image.height() - TWaveformPainter::AxisHeight;
    // Both lanes carry the tone across the whole width.
    QCOMPARE(ColumnsWith(image, 0, image.width(), 0, lanes / 2, WaveBlue), image.width());
    QCOMPARE(ColumnsWith(image, 0, image.width(), lanes / 2, lanes, WaveBlue), image.width());
}

void PreviewWindowTest::DrawingFollowsTheWindowSize() {
    TPreviewWindow preview;
    // Half a second of a full swing every sample, then half a second of silence.
    const QString path = FDir.filePath(QStringLiteral("half.wav"));
    QByteArray data;
    for (int i = 0; i < 8000; ++i) {
        // The first 4000 samples alternate between +20000 and -20000; the last 4000 are zero.
        const auto s = int16_t(i >= 4000 ? 0 : i % 2 ? -20000 : 20000);
        data.append(char(s & 0xFF)).append(char((s >> 8) & 0xFF));
    }
    QVERIFY(WriteBytes(path, WavFile(data)));
    QVERIFY(preview.ShowSource(path));
    auto* view = preview.findChild<TWaveformView*>("WaveformView");
    // Two window sizes, so the drawing has to follow each resize and cannot keep its first width.
    for (const QSize size : {QSize(500, 300), QSize(1100, 500)}) {
        preview.resize(size);
        preview.show();
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        // Lets the resize and repaint finish before the grab.
        QCoreApplication::processEvents();
        const QImage image = view->grab().toImage();
        // The view must span nearly the whole window width, within 60 pixels of it.
        QVERIFY(image.width() > size.width() - 60);
        const int half = image.width() / 2;
        const int lanes = image.height() - TWaveformPainter::AxisHeight;
        // The tone fills the left half of the source lane; the silence is a flat line.
        QCOMPARE(ColumnsWith(image, 0, half - 1, 0, lanes / 2, WaveBlue), half - 1);
        // The full swing must fill more than half of the source lane's height, which is lanes / 2
        // rows.
        QVERIFY(TallestWave(image, 0, half - 1, 0, lanes / 2) > lanes / 4);
        // Past the middle, the silence is a single pixel high in every column.
        QCOMPARE(TallestWave(image, half + 1, image.width(), 0, lanes / 2), 1);
    }
}

void PreviewWindowTest::ClickGivesTheSampleUnderThePointer() {
    TPreviewWindow preview;
    QVERIFY(preview.ShowSource(Source(QStringLiteral("click.wav"), 16000, 5000)));
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    auto* view = preview.findChild<TWaveformView*>("WaveformView");
    QSignalSpy clicked(view, &TWaveformView::Clicked);
    // At three quarters of the width: with a 400-pixel view, x is 300 and the expected sample is
    // floor(300·16000/400) = 12000.
    const int x = view->width() * 3 / 4;
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(x, view->height() / 2));
    QCOMPARE(clicked.count(), 1);
    // Clicked carries the sample index as std::size_t in its first argument.
    const auto sample = clicked.first().first().value<std::size_t>();
    QCOMPARE(sample, std::size_t(std::floor(double(x) * 16000 / view->width())));
}

QTEST_MAIN(PreviewWindowTest)
#include "PreviewWindowTest.moc"
