#pragma once

#include "app/OrvaneAppMForm.h"
#include "hid/virtual/VirtualHidBackend.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

class QPushButton;

// A canonical 44-byte WAV header followed by `data`.
QByteArray WavFile(const QByteArray& data, uint32_t samplesPerSecond = 8000, uint16_t channels = 1,
                   uint16_t bitsPerSample = 16);
// Sample bytes that encode into exactly `adpcmBytes` ADPCM bytes (four source bytes per byte),
// varied so that no two neighbouring ADPCM bytes are likely equal.
QByteArray SampleBytesFor(qsizetype adpcmBytes);
bool WriteBytes(const QString& path, const QByteArray& bytes);
QByteArray ReadBytes(const QString& path);
// Open descriptors of this process that refer to `path`.
int OpenDescriptorsOf(const QString& path);

// The folder that every window of this test run keeps its settings in, made on first use, so
// that no test reads or changes the user's own settings.
QString TestSettingsDir();

// The window over a virtual backend that the test keeps a handle on.
struct TWindowFixture {
    TVirtualHidBackend* Backend = nullptr; // owned by the window's controller
    std::unique_ptr<TOrvane> Window;

    TWindowFixture();
    // Shows the window and lets the controller's first enumeration run.
    void Show();
    // Lets queued device notices reach the window.
    static void Settle();
    QStringList InfoLines() const;
    QString PathText() const;
    void SetPathText(const QString& text) const;
    // Gives the path edit the focus the way a click would, which runs the file check.
    void EnterPathEdit() const;
    QPushButton* LoadButton() const;
    QPushButton* BrowseButton() const;
    QStringList DeviceLabels() const;
    uint8_t ReadyFlags() const;
    THidDevice* ActiveDev() const;
};

// A window with one voice device, ready to load a source that encodes into `adpcmBytes` bytes.
struct TDownloadFixture : TWindowFixture {
    QTemporaryDir Dir;
    TVirtualHidDevice* Device = nullptr;
    QString Source;

    explicit TDownloadFixture(qsizetype adpcmBytes,
                              const QString& name = QStringLiteral("voice.wav"));
    void ClickLoad() const;
    void TickDecodedBox() const;
    // The lines below the file information block.
    QStringList DownloadLines() const;
    QString Beside(const QString& name) const;
};

// The eight value lines that a passing mono 16-bit file of `dataLength` bytes lists.
QStringList PassingLines(uint32_t dataLength, uint32_t samplesPerSecond = 8000);
