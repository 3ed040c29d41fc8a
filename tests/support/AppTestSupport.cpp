/*
 * Builds the inputs and the window that the application tests drive. It makes canonical WAV files
 * with deterministic sample bytes, does whole-file reads and writes, and counts descriptors held
 * open on a path. TWindowFixture points settings at a temporary folder before it builds a window
 * over a virtual HID backend. Its helpers find the window's widgets by object name.
 * TDownloadFixture adds a plugged voice device and a source file on disk, and leaves the path edit
 * focused so the file check has already run.
 */
#include "AppTestSupport.h"

#include "OrvaneProbe.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

void PutU16(QByteArray& bytes, uint16_t value) {
    bytes.append(char(value & 0xFF)).append(char(value >> 8));
}

void PutU32(QByteArray& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.append(char((value >> (8 * i)) & 0xFF));
    }
}

} // namespace

QByteArray WavFile(const QByteArray& data, uint32_t samplesPerSecond, uint16_t channels,
                   uint16_t bitsPerSample) {
    // Bytes per sample frame: 1 channel at 16 bits gives 2, and 8000 samples per second then give
    // 16000 bytes per second.
    const uint16_t align = uint16_t(channels * bitsPerSample / 8);
    QByteArray bytes("RIFF");
    // The RIFF length counts everything after its own field: the 36 bytes of the header that
    // remain, plus the data.
    PutU32(bytes, uint32_t(data.size()) + 36);
    bytes.append("WAVEfmt ");
    PutU32(bytes, 16);
    PutU16(bytes, 1);
    PutU16(bytes, channels);
    PutU32(bytes, samplesPerSecond);
    PutU32(bytes, samplesPerSecond * align);
    PutU16(bytes, align);
    PutU16(bytes, bitsPerSample);
    bytes.append("data");
    PutU32(bytes, uint32_t(data.size()));
    return bytes + data;
}

QByteArray SampleBytesFor(qsizetype adpcmBytes) {
    QByteArray samples(adpcmBytes * 4, Qt::Uninitialized);
    // A fixed seed makes every call produce the same bytes, so the expected output is the same on
    // every run. Each byte is taken from bits 16 to 23 of a linear congruential state.
    uint32_t state = 12345;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        state = state * 1103515245u + 12345u;
        samples[i] = char(state >> 16);
    }
    return samples;
}

bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int OpenDescriptorsOf(const QString& path) {
    // Each entry in /proc/self/fd is a link to what that descriptor refers to, so descriptors on
    // the file are counted by comparing each link's target with the canonical path.
    const QString target = QFileInfo(path).canonicalFilePath();
    int count = 0;
    for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::Files | QDir::System)) {
        count += fd.symLinkTarget() == target ? 1 : 0;
    }
    return count;
}

QString TestSettingsDir() {
    // Both statics are set up once per process, so every window made in the test run shares one
    // folder, and setPath runs before the first window reads its settings.
    static const QTemporaryDir dir;
    static const bool redirected = [] {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        return true;
    }();
    return redirected ? dir.path() : QString();
}

TWindowFixture::TWindowFixture() {
    // Called before the window is built so that the window's settings already come from the
    // temporary folder.
    TestSettingsDir();
    auto backend = std::make_unique<TVirtualHidBackend>();
    // The raw pointer is taken before the backend moves into the window, which owns it from then
    // on.
    Backend = backend.get();
    Window = std::make_unique<TOrvane>(std::move(backend));
}

void TWindowFixture::Show() {
    Window->show();
    QApplication::setActiveWindow(Window.get());
    if (!QTest::qWaitForWindowActive(Window.get())) {
        qWarning("the window did not become active");
    }
    Settle();
}

void TWindowFixture::Settle() {
    // Events posted while one pass is being handled are handled in a later pass, up to five passes
    // deep.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

QStringList TWindowFixture::InfoLines() const {
    const QString text = Window->findChild<QPlainTextEdit*>("InfoPanel")->toPlainText();
    // splitting an empty string would give one empty line, so empty text yields an empty list
    // instead.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

QString TWindowFixture::PathText() const {
    return Window->findChild<QLineEdit*>("SourceFilePathEdit")->text();
}

void TWindowFixture::SetPathText(const QString& text) const {
    Window->findChild<QLineEdit*>("SourceFilePathEdit")->setText(text);
}

void TWindowFixture::EnterPathEdit() const {
    // A click lands in an active window; a closed modal dialog may have left it inactive.
    QApplication::setActiveWindow(Window.get());
    if (!QTest::qWaitForWindowActive(Window.get())) {
        qWarning("the window did not become active");
    }
    Window->findChild<QLineEdit*>("SourceFilePathEdit")->setFocus(Qt::MouseFocusReason);
}

QPushButton* TWindowFixture::LoadButton() const {
    return Window->findChild<QPushButton*>("Download2Device1But");
}

QPushButton* TWindowFixture::BrowseButton() const {
    return Window->findChild<QPushButton*>("SourceFileBrowseBut");
}

QStringList TWindowFixture::DeviceLabels() const {
    QStringList labels;
    const auto* list = Window->findChild<QListWidget*>("USBVoiceDevLB");
    for (int i = 0; i < list->count(); ++i) {
        labels << list->item(i)->text();
    }
    return labels;
}

uint8_t TWindowFixture::ReadyFlags() const {
    return TOrvaneProbe::ReadyFlags(*Window);
}

THidDevice* TWindowFixture::ActiveDev() const {
    return TOrvaneProbe::ActiveDev(*Window);
}

TDownloadFixture::TDownloadFixture(qsizetype adpcmBytes, const QString& name) {
    // The device is plugged in before Show, so the window's first enumeration already finds it.
    Device = Backend->PlugVoiceDevice();
    Show();
    Source = Dir.filePath(name);
    // The name may include subfolders, which must exist before the file can be written.
    QDir().mkpath(QFileInfo(Source).path());
    if (!WriteBytes(Source, WavFile(SampleBytesFor(adpcmBytes)))) {
        qWarning("cannot write the source file");
    }
    SetPathText(Source);
    EnterPathEdit();
}

void TDownloadFixture::ClickLoad() const {
    QTest::mouseClick(LoadButton(), Qt::LeftButton);
}

void TDownloadFixture::TickDecodedBox() const {
    Window->findChild<QCheckBox*>("DecFileCreateCB")->setChecked(true);
}

QStringList TDownloadFixture::DownloadLines() const {
    // Drops the first nine lines; if there are fewer, the result is an empty list.
    return InfoLines().mid(9);
}

QString TDownloadFixture::Beside(const QString& name) const {
    return QFileInfo(Source).dir().filePath(name);
}

QStringList PassingLines(uint32_t dataLength, uint32_t samplesPerSecond) {
    // For 1000 data bytes at 8000 per second, the lines read 16000 bytes per second and a RIFF
    // length of 1036.
    return {QStringLiteral("\tType: 1"),
            QStringLiteral("\tChannels: 1"),
            QStringLiteral("\tBits: 16"),
            QStringLiteral("\tSamples per second: %1").arg(samplesPerSecond),
            QStringLiteral("\tBytes per second: %1").arg(samplesPerSecond * 2),
            QStringLiteral("\tAligned: 2"),
            QStringLiteral("\tRIFF lenght: %1").arg(dataLength + 36),
            QStringLiteral("\tData length: %1").arg(dataLength)};
}
