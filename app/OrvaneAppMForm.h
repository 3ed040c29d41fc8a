#pragma once

#include "audio/WavHandler.h"
#include "hid/HidBackend.h"
#include "import/SoundImport.h"
#include "protocol/ReportStream.h"

#include "ui_OrvaneAppMForm.h"

#include <QWidget>

#include <cstdint>
#include <memory>

class QDragEnterEvent;
class QDropEvent;
class QMimeData;
class QFileDialog;
class QLabel;
class TQtHidController;
class THidDevice;
class TPreviewWindow;
class TSpeakDialog;
class TWrittenStream;

// The one window: device roster, source file choice, information panel and the download. Its
// controls and their geometry come from OrvaneAppMForm.ui; this class holds the behaviour.
//
// Kept exactly as the original form has them, so that nobody "fixes" them: the control names
// (Download2Device1But, TransmissionProgres_Lab, USBVoiceDevLB, ...), the handler names
// (SrcFileBrowseButClick, HIDCtrlArrival, ...), the devices' labels "Mirelt: N", and the panel's
// texts such as "RIFF lenght" and "Samples rate must 8000".
class TOrvane : public QWidget, private Ui::TOrvaneForm {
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
    void SetUpControls();
    void UpdateLoadButton();
    void ShowPreview();
    void AddInfo(const QString& line);
    void ActiveDevData(THidDevice& HidDev, uint8_t ReportID, const uint8_t* Data, uint16_t Size);
    // The search encoder's file, written off the window's thread with the progress bar moving.
    TResult EncodeForBestSound(const std::string& sourcePath, const std::string& adpcmPath,
                               TWrittenStream& written);
    // True when the transfer did not run to its end (no device, device changed, failure, close).
    bool SendAdpcmStream(const TStreamPlan& plan);
    void SetCommandsEnabled(bool enabled);
    void RelabelDevices();
    void UpdateConvertButton();
    // A file dropped on the window: its path, or empty when the drop holds no local file.
    QString DroppedFile(const QMimeData* data) const;
    // Reports a conversion or speech and, when it made a file, makes that the checked source.
    void UseMadeSource(const QString& what, const TImportReport& report, const QString& made);

    // The controls of the form are members of Ui::TOrvaneForm, under the same names.
    QFileDialog* OpenFileDlg = nullptr;
    TQtHidController* HIDCtrl = nullptr;
    QFileDialog* SaveSpeechDlg = nullptr;
    TSpeakDialog* FSpeakDialog = nullptr;
    QString FSpeechFolder; // where speech was last saved
    QLabel* NoDeviceHint = nullptr;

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
