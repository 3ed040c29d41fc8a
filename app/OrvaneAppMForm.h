#pragma once

#include "audio/WavHandler.h"
#include "hid/HidBackend.h"
#include "import/SoundImport.h"
#include "protocol/ReportStream.h"

#include <QWidget>

#include <cstdint>
#include <memory>

class QCheckBox;
class QDragEnterEvent;
class QDropEvent;
class QMimeData;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class THidController;
class THidDevice;
class TPreviewWindow;

// The one window: device roster, source file choice, information panel and the download.
class TOrvane : public QWidget {
    Q_OBJECT
public:
    explicit TOrvane(std::unique_ptr<IHidBackend> backend, QWidget* parent = nullptr);
    ~TOrvane() override;

public slots:
    void SrcFileBrowseButClick();
    void Download2Device1ButClick();
    void PreviewButClick();
    void SourceFileSelect();
    void HIDCtrlArrival(THidDevice* HidDev);
    void HIDCtrlRemoval(THidDevice* HidDev);
    void SetActiveDev(THidDevice* HidDev);
    void ConvertButClick();
    void SpeakButClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateControls();
    void UpdateLoadButton();
    void ShowPreview();
    void AddInfo(const QString& line);
    void ActiveDevData(THidDevice& HidDev, uint8_t ReportID, const uint8_t* Data, uint16_t Size);
    // True when the transfer did not run to its end (no device, device changed, failure, close).
    bool SendAdpcmStream(const TStreamPlan& plan);
    void SetCommandsEnabled(bool enabled);
    void RelabelDevices();
    void UpdateConvertButton();
    // A file dropped on the window: its path, or empty when the drop holds no local file.
    QString DroppedFile(const QMimeData* data) const;
    // Reports a conversion or speech and, when it made a file, makes that the checked source.
    void UseMadeSource(const QString& what, const TImportReport& report, const QString& made);

    QGroupBox* USBVoiceDevListGroup = nullptr;
    QListWidget* USBVoiceDevLB = nullptr;
    QFileDialog* OpenFileDlg = nullptr;
    THidController* HIDCtrl = nullptr;
    QPlainTextEdit* InfoPanel = nullptr;
    QGroupBox* SourceFileGroup = nullptr;
    QPushButton* SourceFileBrowseBut = nullptr;
    QLineEdit* SourceFilePathEdit = nullptr;
    QPushButton* Download2Device1But = nullptr;
    QCheckBox* DecFileCreateCB = nullptr;
    QCheckBox* BestSoundCB = nullptr;
    QPushButton* PreviewBut = nullptr;
    QProgressBar* TransmissionProgress_Bar = nullptr;
    QLabel* TransmissionProgres_Lab = nullptr;
    QPushButton* ConvertBut = nullptr;
    QPushButton* SpeakBut = nullptr;
    QFileDialog* SaveSpeechDlg = nullptr;

    THidDevice* FActiveDev = nullptr;
    std::unique_ptr<TWavHandler> FConverter;
    uint8_t FReadyFlags = 0;
    // The last check failed on a file that the importer can read.
    bool FSourceIsSound = false;
    // The source as last checked; the path edit may have changed since.
    QString FCheckedPath;
    std::unique_ptr<TPreviewWindow> FPreview;

    // A running transfer ends when the active device is replaced or the window closes.
    bool FTransferring = false;
    bool FActiveDevChanged = false;
    bool FCloseRequested = false;

    friend struct TOrvaneProbe;
};

// The application's one window, set by the entry point while the window lives.
extern TOrvane* Orvane;
