#include "app/OrvaneAppMForm.h"

#include "app/PreviewWindow.h"
#include "app/SpeakDialog.h"
#include "audio/AdpcmFiles.h"
#include "audio/LoadPreparation.h"
#include "audio/OutputPaths.h"
#include "audio/WavHeader.h"
#include "hid/HidDevice.h"
#include "hid/TransferEngine.h"
#include "hid/qt/QtHidController.h"
#include "import/SpeechNames.h"
#include "import/SpeechSynth.h"
#include "protocol/VoiceDevice.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint8_t FileReady = 1;
constexpr uint8_t DeviceReady = 2;

const QString DeviceListHelp = QStringLiteral(
    "\"Mirelt: N\" is the N-th voice device attached, counting from 0; the first is the active "
    "one, which Load sends to");

// Which device an item stands for, as the label's number changes with every arrival and leave.
// The serial is the device's own text: made plain, so that no markup in it is rendered.
QString DeviceToolTip(const THidDeviceInfo& info) {
    const QString serial =
        info.SerialNumber.empty()
            ? QStringLiteral("No serial number")
            : QStringLiteral("Serial number: %1").arg(QString::fromStdString(info.SerialNumber));
    const QString path = QFile::decodeName(info.Path.c_str());
    return Qt::convertFromPlainText(QStringLiteral("%1 (%2)\n%3").arg(serial, path, DeviceListHelp),
                                    Qt::WhiteSpaceNormal);
}

std::string LocalPath(const QString& text) {
    return QFile::encodeName(text).toStdString();
}

QString ShownPath(const std::string& path) {
    return QFile::decodeName(path.c_str());
}

// The desktop's UI font at the largest pixel size, 11 at most, at which the captions fit the
// 17-pixel controls that were laid out for a narrow 8-point bitmap font.
QFont FittingFont() {
    QFont font = QApplication::font();
    for (int pixels = 11; pixels > 8; --pixels) {
        font.setPixelSize(pixels);
        const QFontMetrics metrics(font);
        if (metrics.height() <= 15 &&
            metrics.horizontalAdvance(QStringLiteral("Load to voice device")) + 8 <= 113 &&
            metrics.horizontalAdvance(QStringLiteral("Create decoded wav file")) + 22 <= 145) {
            break;
        }
    }
    return font;
}

// The user's choices that outlive a run.
QSettings UserSettings() {
    return QSettings(QSettings::UserScope, QStringLiteral("orvane"), QStringLiteral("orvane"));
}
const QString BestSoundKey = QStringLiteral("load/bestSound");

const QString SoundFilesFilter = QStringLiteral(
    "Sound files (*.wav *.mp3 *.flac *.ogg *.oga *.opus *.aif *.aiff *.aifc *.caf *.au *.w64 "
    "*.rf64 *.WAV *.MP3 *.FLAC *.OGG *.OPUS *.AIF *.AIFF)");

THidDevice* DeviceOf(const QListWidgetItem* item) {
    return static_cast<THidDevice*>(item->data(Qt::UserRole).value<void*>());
}

} // namespace

TOrvane::TOrvane(std::unique_ptr<IHidBackend> backend, QWidget* parent) : QWidget(parent) {
    setFont(FittingFont());
    // The form's style sheet frames each group from just below its caption's middle, with the
    // caption over the line, so that the controls placed near a group's top edge sit inside it.
    setupUi(this);
    move(268, 107);
    SetUpControls();
    HIDCtrl = new TQtHidController(std::move(backend), this);
    HIDCtrl->setObjectName(QStringLiteral("HIDCtrl"));
    connect(HIDCtrl, &TQtHidController::DeviceArrived, this, &TOrvane::HIDCtrlArrival);
    connect(HIDCtrl, &TQtHidController::DeviceRemoved, this, &TOrvane::HIDCtrlRemoval);

    FReadyFlags = 0;
    InfoPanel->clear();
    UpdateLoadButton();
    USBVoiceDevLB->setFocus();
}

TOrvane::~TOrvane() {
    // Close the devices while the window is still whole; no roster events come after this.
    HIDCtrl->disconnect(this);
    delete HIDCtrl;
}

void TOrvane::SetUpControls() {
    // Tab stops eight characters apart, as in a native multi-line edit.
    InfoPanel->setTabStopDistance(8 * InfoPanel->fontMetrics().averageCharWidth());
    SourceFilePathEdit->installEventFilter(this);
    BestSoundCB->setChecked(UserSettings().value(BestSoundKey, false).toBool());
    connect(BestSoundCB, &QCheckBox::toggled, this, [this](bool checked) {
        UserSettings().setValue(BestSoundKey, checked);
        // An open preview shows the sound of the encoder that Load would now use.
        if (FPreview && FPreview->isVisible()) {
            ShowPreview();
        }
    });
    // Labels size themselves to their caption, which may be wider in the desktop's font.
    TransmissionProgres_Lab->adjustSize();

    connect(SourceFileBrowseBut, &QPushButton::clicked, this, &TOrvane::SrcFileBrowseButClick);
    connect(ConvertBut, &QPushButton::clicked, this, &TOrvane::ConvertButClick);
    connect(SpeakBut, &QPushButton::clicked, this, &TOrvane::SpeakButClick);
    connect(Download2Device1But, &QPushButton::clicked, this, &TOrvane::Download2Device1ButClick);
    connect(PreviewBut, &QPushButton::clicked, this, &TOrvane::PreviewButClick);
    // Enter in the path edit checks the path typed, as entering the edit does.
    connect(SourceFilePathEdit, &QLineEdit::returnPressed, this, &TOrvane::SourceFileSelect);

    USBVoiceDevLB->setToolTip(DeviceListHelp);
    // In the free strip under the device list, while the list is empty.
    NoDeviceHint = new QLabel(QStringLiteral("Plug in a voice device, or start with "
                                             "--virtual-device"),
                              this);
    NoDeviceHint->setObjectName(QStringLiteral("NoDeviceHint"));
    NoDeviceHint->setGeometry(8, 49, 463, 14);
    NoDeviceHint->setAlignment(Qt::AlignCenter);
    NoDeviceHint->setForegroundRole(QPalette::PlaceholderText);
}

void TOrvane::UpdateLoadButton() {
    // A transfer keeps Load disabled whatever the flags say; it applies the rule when it ends.
    Download2Device1But->setEnabled(FReadyFlags == (FileReady | DeviceReady) && !FTransferring);
    PreviewBut->setEnabled((FReadyFlags & FileReady) != 0 && !FTransferring);
}

void TOrvane::AddInfo(const QString& line) {
    InfoPanel->appendPlainText(line);
}

bool TOrvane::eventFilter(QObject* watched, QEvent* event) {
    // A file dropped on the path edit is a file dropped on the window, not text to insert.
    if (watched == SourceFilePathEdit &&
        (event->type() == QEvent::DragEnter || event->type() == QEvent::Drop) &&
        !DroppedFile(static_cast<QDropEvent*>(event)->mimeData()).isEmpty()) {
        if (event->type() == QEvent::DragEnter)
            dragEnterEvent(static_cast<QDragEnterEvent*>(event));
        else
            dropEvent(static_cast<QDropEvent*>(event));
        return true;
    }
    if (watched == SourceFilePathEdit && event->type() == QEvent::FocusIn) {
        // Entering the edit runs the check; the window regaining activation or a closed context
        // menu hands the focus back without entering anew.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            SourceFileSelect();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TOrvane::SrcFileBrowseButClick() {
    InfoPanel->clear();
    Download2Device1But->setEnabled(false);
    FSourceIsSound = false;
    UpdateConvertButton();
    PreviewBut->setEnabled(false);
    // Made on first use: building a file dialog and its folder model would slow the start.
    if (!OpenFileDlg) {
        OpenFileDlg = new QFileDialog(this, QStringLiteral("Choose the file"), QDir::homePath(),
                                      QStringLiteral("wav (*.wav)"));
        // Sound of any other kind is offered too, for Convert; the WAV filter stays the default.
        OpenFileDlg->setNameFilters({QStringLiteral("wav (*.wav)"), SoundFilesFilter});
        OpenFileDlg->setObjectName(QStringLiteral("OpenFileDlg"));
        OpenFileDlg->setOption(QFileDialog::DontUseNativeDialog);
        OpenFileDlg->setAcceptMode(QFileDialog::AcceptOpen);
        OpenFileDlg->setFileMode(QFileDialog::AnyFile);
    }
    if (OpenFileDlg->exec() == QDialog::Accepted && !OpenFileDlg->selectedFiles().isEmpty()) {
        SourceFilePathEdit->setText(OpenFileDlg->selectedFiles().constFirst());
        SourceFileSelect();
    } else {
        SourceFilePathEdit->clear();
    }
}

void TOrvane::SourceFileSelect() {
    Download2Device1But->setEnabled(false);
    FReadyFlags &= uint8_t(~FileReady);
    AddInfo(QStringLiteral("File information:"));
    const TWavHeaderInfo header = ReadWavHeader(LocalPath(SourceFilePathEdit->text()).c_str());
    if (header.Passed()) {
        FReadyFlags |= FileReady;
        FCheckedPath = SourceFilePathEdit->text();
    }
    for (const std::string& line : WavCheckLines(header)) {
        AddInfo(QLatin1Char('\t') + QString::fromStdString(line));
    }
    FSourceIsSound =
        !(FReadyFlags & FileReady) && IsReadableAudio(LocalPath(SourceFilePathEdit->text()));
    UpdateConvertButton();
    UpdateLoadButton();
    // An open preview follows the source that passed the check last.
    if (header.Passed() && FPreview && FPreview->isVisible()) {
        ShowPreview();
    }
}

void TOrvane::ShowPreview() {
    FPreview->SetEncoder(BestSoundCB->isChecked() ? TEncoderChoice::Search
                                                  : TEncoderChoice::Reference);
    FPreview->ShowSource(FCheckedPath);
}

void TOrvane::PreviewButClick() {
    if (!FPreview) {
        FPreview = std::make_unique<TPreviewWindow>();
    }
    ShowPreview();
    FPreview->show();
    FPreview->raise();
    FPreview->activateWindow();
}

void TOrvane::UpdateConvertButton() {
    ConvertBut->setEnabled(FSourceIsSound && !FTransferring);
}

void TOrvane::ConvertButClick() {
    if (FTransferring || !FSourceIsSound) {
        return;
    }
    const std::string source = LocalPath(SourceFilePathEdit->text());
    const std::string target = ConvertedPathFor(source);
    const TImportReport report = ImportSound(source, target, {});
    UseMadeSource(
        QStringLiteral("Info: Converted %1 into %2").arg(ShownPath(source), ShownPath(target)),
        report, ShownPath(target));
}

void TOrvane::SpeakButClick() {
    if (FTransferring) {
        return;
    }
    // One dialog for the window's life: what was typed stays for the next time.
    if (!FSpeakDialog) {
        FSpeakDialog = new TSpeakDialog(this);
    }
    if (!SaveSpeechDlg) {
        SaveSpeechDlg = new QFileDialog(this, QStringLiteral("Save the speech as"),
                                        QDir::homePath(), QStringLiteral("wav (*.wav)"));
        SaveSpeechDlg->setObjectName(QStringLiteral("SaveSpeechDlg"));
        SaveSpeechDlg->setOption(QFileDialog::DontUseNativeDialog);
        SaveSpeechDlg->setAcceptMode(QFileDialog::AcceptSave);
        SaveSpeechDlg->setDefaultSuffix(QStringLiteral("wav"));
        FSpeechFolder =
            FCheckedPath.isEmpty() ? QDir::homePath() : QFileInfo(FCheckedPath).absolutePath();
    }
    // Cancelling where to save goes back to the text, not away from it.
    for (;;) {
        if (FSpeakDialog->exec() != QDialog::Accepted) {
            return;
        }
        SaveSpeechDlg->setDirectory(FSpeechFolder);
        SaveSpeechDlg->selectFile(
            QString::fromStdString(SpeechFileName(FSpeakDialog->Text().toLower().toStdString())) +
            QStringLiteral("_8k.wav"));
        if (SaveSpeechDlg->exec() == QDialog::Accepted &&
            !SaveSpeechDlg->selectedFiles().isEmpty()) {
            break;
        }
    }
    const QString target = SaveSpeechDlg->selectedFiles().constFirst();
    FSpeechFolder = QFileInfo(target).absolutePath();
    const TImportReport report = TSpeechSynth::SpeakInto(
        FSpeakDialog->Text().toStdString(), FSpeakDialog->Voice().toStdString(),
        FSpeakDialog->Speed(), LocalPath(target), {});
    UseMadeSource(QStringLiteral("Info: Spoke the text into %1").arg(target), report, target);
}

void TOrvane::UseMadeSource(const QString& what, const TImportReport& report, const QString& made) {
    if (!report.Ok) {
        AddInfo(QStringLiteral("Error: ") + QString::fromStdString(report.Error));
        return;
    }
    AddInfo(what);
    AddInfo(QStringLiteral("Info: ") + QString::fromStdString(report.Summary()));
    SourceFilePathEdit->setText(made);
    SourceFileSelect();
}

QString TOrvane::DroppedFile(const QMimeData* data) const {
    if (!data || !data->hasUrls() || data->urls().isEmpty() || !data->urls().first().isLocalFile())
        return {};
    return data->urls().first().toLocalFile();
}

void TOrvane::dragEnterEvent(QDragEnterEvent* event) {
    if (!FTransferring && !DroppedFile(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void TOrvane::dropEvent(QDropEvent* event) {
    const QString file = DroppedFile(event->mimeData());
    if (FTransferring || file.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    SourceFilePathEdit->setText(file);
    SourceFileSelect();
}

void TOrvane::HIDCtrlArrival(THidDevice* HidDev) {
    if (!IsVoiceDevice(HidDev->VendorID(), HidDev->ProductID())) {
        return;
    }
    auto* item = new QListWidgetItem(QStringLiteral("Mirelt: %1").arg(USBVoiceDevLB->count()));
    item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(HidDev)));
    item->setToolTip(DeviceToolTip(HidDev->Info()));
    // One item fills the box, so that exactly one line shows and the next is never cut.
    item->setSizeHint(QSize(0, USBVoiceDevLB->height() - 2 * USBVoiceDevLB->frameWidth()));
    USBVoiceDevLB->addItem(item);
    RelabelDevices();
    if (USBVoiceDevLB->count() == 1) {
        SetActiveDev(HidDev);
    }
}

void TOrvane::HIDCtrlRemoval(THidDevice* HidDev) {
    for (int i = 0; i < USBVoiceDevLB->count(); ++i) {
        if (DeviceOf(USBVoiceDevLB->item(i)) == HidDev) {
            delete USBVoiceDevLB->takeItem(i);
            break;
        }
    }
    RelabelDevices();
    if (HidDev == FActiveDev) {
        SetActiveDev(USBVoiceDevLB->count() > 0 ? DeviceOf(USBVoiceDevLB->item(0)) : nullptr);
    }
}

void TOrvane::RelabelDevices() {
    for (int i = 0; i < USBVoiceDevLB->count(); ++i) {
        USBVoiceDevLB->item(i)->setText(QStringLiteral("Mirelt: %1").arg(i));
    }
    NoDeviceHint->setVisible(USBVoiceDevLB->count() == 0);
    USBVoiceDevLB->viewport()->repaint();
}

void TOrvane::SetActiveDev(THidDevice* HidDev) {
    if (FActiveDev) {
        FActiveDev->SetDataEvent(nullptr);
        HIDCtrl->CheckIn(FActiveDev);
    }
    FActiveDev = HidDev;
    if (FActiveDev && HIDCtrl->CheckOut(FActiveDev)) {
        FReadyFlags |= DeviceReady;
        FActiveDev->SetDataEvent(
            [this](THidDevice& device, uint8_t reportID, const uint8_t* data, uint16_t size) {
                ActiveDevData(device, reportID, data, size);
            });
    } else {
        FReadyFlags &= uint8_t(~DeviceReady);
    }
    // A running transfer must not hand the rest of its stream to another device.
    if (FTransferring) {
        FActiveDevChanged = true;
    }
    UpdateLoadButton();
}

// The window installs a data event on the active device, as the original form does, and so the
// device layer keeps a reader for it: what the device sends is taken off it as it arrives, and
// the window has no use for the content.
void TOrvane::ActiveDevData(THidDevice&, uint8_t, const uint8_t*, uint16_t) {}

void TOrvane::closeEvent(QCloseEvent* event) {
    if (FTransferring) {
        FCloseRequested = true;
    }
    // The preview is a window of its own and would keep the application running.
    if (FPreview) {
        FPreview->close();
    }
    QWidget::closeEvent(event);
}

void TOrvane::SetCommandsEnabled(bool enabled) {
    SourceFileBrowseBut->setEnabled(enabled);
    SourceFilePathEdit->setEnabled(enabled);
    SpeakBut->setEnabled(enabled);
    UpdateConvertButton();
    UpdateLoadButton();
}

void TOrvane::Download2Device1ButClick() {
    const std::string sourcePath = LocalPath(SourceFilePathEdit->text());
    TLoadFiles files{sourcePath, AdpcmPathFor(sourcePath), {}};
    if (DecFileCreateCB->isChecked()) {
        files.LaterOutputs.push_back(DecodedWavPathFor(sourcePath));
    }
    FTransferring = true;
    FActiveDevChanged = false;
    FCloseRequested = false;
    SetCommandsEnabled(false);

    bool converted = false;
    const auto convert = [&](TWrittenStream& written) -> TResult {
        // The old converter still holds its source open; let it go before making the next one.
        FConverter.reset();
        TResult result;
        if (BestSoundCB->isChecked()) {
            // The search encoder writes the file itself; the converter only decodes afterwards.
            FConverter = std::make_unique<TWavHandler>(nullptr, nullptr);
            AddInfo(QStringLiteral("Info: Encoding for best sound"));
            AddInfo(QStringLiteral("Info: Creating an output ADPCM file"));
            result = EncodeForBestSound(sourcePath, files.Adpcm, written);
        } else {
            FConverter = std::make_unique<TWavHandler>(sourcePath.c_str(), files.Adpcm.c_str());
            AddInfo(QStringLiteral("Info: Creating an output ADPCM file"));
            FConverter->Wav2Adpcm(&written);
            result = FConverter->LastResult();
        }
        converted = result.Ok();
        return result;
    };
    TStreamPlan plan;
    const TResult prepared = PrepareLoad(files, convert, plan);
    if (prepared.Error == TFileError::IsTheSource) {
        // A link named like an output but leading to the source: nothing was written or sent.
        AddInfo(QStringLiteral("Error: %1 is the source file %2 itself; nothing was written")
                    .arg(ShownPath(prepared.Path), ShownPath(sourcePath)));
    } else if (prepared.Error == TFileError::SourceChanged) {
        AddInfo(QStringLiteral("Error: %1: %2")
                    .arg(ShownPath(sourcePath), QString::fromStdString(prepared.Reason)));
    } else if (!converted) {
        AddInfo(QStringLiteral("Error: Can't convert %1 into %2")
                    .arg(ShownPath(sourcePath), ShownPath(files.Adpcm)));
    } else if (!prepared) {
        AddInfo(QStringLiteral("Error: Can't read %1").arg(ShownPath(files.Adpcm)));
    } else if (!SendAdpcmStream(plan)) {
        bool completed = true;
        if (DecFileCreateCB->isChecked()) {
            AddInfo(QStringLiteral("Info: Create decoded wav file"));
            const std::string decodedPath = DecodedWavPathFor(sourcePath);
            if (!FConverter->Adpcm2Wav(files.Adpcm.c_str(), decodedPath.c_str())) {
                AddInfo(QStringLiteral("Error: Can't write %1").arg(ShownPath(decodedPath)));
                completed = false;
            }
        }
        if (completed) {
            AddInfo(QStringLiteral("Info: Operation completed"));
        }
    }
    TransmissionProgress_Bar->setValue(0);

    FTransferring = false;
    SetCommandsEnabled(true);
}

TResult TOrvane::EncodeForBestSound(const std::string& sourcePath, const std::string& adpcmPath,
                                    TWrittenStream& written) {
    // The search takes seconds for a long source: it runs on a thread of its own while the
    // window goes on handling events (with its commands locked, as during a transfer) and the
    // progress bar shows how far it has come.
    std::atomic<uint64_t> done{0};
    std::atomic<uint64_t> total{0};
    TResult result;
    QEventLoop loop;
    std::thread worker([&] {
        result = EncodeWavFile(
            sourcePath, adpcmPath, TEncoderChoice::Search, nullptr,
            [&](uint64_t samplesDone, uint64_t samples) {
                total.store(samples, std::memory_order_relaxed);
                done.store(samplesDone, std::memory_order_relaxed);
            },
            &written);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    constexpr int Steps = 1000;
    TransmissionProgress_Bar->setRange(0, Steps);
    TransmissionProgress_Bar->setValue(0);
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] {
        const uint64_t of = total.load(std::memory_order_relaxed);
        if (of > 0)
            TransmissionProgress_Bar->setValue(
                int(Steps * std::min(done.load(std::memory_order_relaxed), of) / of));
    });
    ticker.start(50);
    loop.exec();
    worker.join();
    TransmissionProgress_Bar->setValue(0);
    return result;
}

bool TOrvane::SendAdpcmStream(const TStreamPlan& plan) {
    TTransferEngine engine(plan);
    const uint32_t length = engine.Length();
    if (engine.Truncated()) {
        AddInfo(QStringLiteral("Info: Truncating an output ADPCM file"));
    }
    AddInfo(QStringLiteral("Info: Start transmission to Voice device"));
    if (!engine.Open()) {
        AddInfo(QStringLiteral("Error: Can't open %1").arg(ShownPath(plan.Path)));
        return true;
    }
    TransmissionProgress_Bar->setValue(0);
    TransmissionProgress_Bar->setMinimum(0);
    // A range of 0..0 would show a busy bar; an empty file keeps the bar empty instead.
    TransmissionProgress_Bar->setMaximum(length > 0 ? int(length) : 1);

    // Device events and user input run between reports; each report goes to whichever device
    // is active by then.
    const auto stop = [this] {
        QCoreApplication::processEvents();
        return !FActiveDev || FActiveDevChanged || FCloseRequested;
    };
    const auto write = [this](const uint8_t* report, size_t size) {
        return FActiveDev->WriteFile(report, size);
    };
    // The bar counts every byte of a report, its ID and the length included.
    const auto advance = [this](const TTransferEngine::TProgress& sent) {
        const int position = TransmissionProgress_Bar->value() + sent.ReportBytes;
        TransmissionProgress_Bar->setValue(std::min(position, TransmissionProgress_Bar->maximum()));
    };
    switch (engine.Run(stop, write, advance)) {
    case TTransferResult::Completed:
        return false;
    case TTransferResult::WriteFailed:
        AddInfo(QStringLiteral("Error: Can't write to the voice device"));
        AddInfo(QStringLiteral("Info: Operation terminated"));
        return true;
    case TTransferResult::Stopped:
        AddInfo(QStringLiteral("Info: Operation terminated"));
        return true;
    case TTransferResult::NotPrepared: // the open above has said so
        break;
    }
    return true;
}
