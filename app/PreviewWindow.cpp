/*
 * A top-level window that reads a source sound and shows it next to the device's rendering of it
 * as waveforms, with a quality line under them, and plays either one. ShowSource stops playback,
 * reads the file's samples and builds FSound from them with the encoder set beforehand, then
 * points the view at it. Playback runs through TPreviewPlayer: its position moves the view's
 * cursor, and its finish or failure refreshes the buttons. FUnavailable holds why nothing can
 * play, and is looked up again before each load and each press.
 */
#include "app/PreviewWindow.h"

#include "app/WaveformView.h"
#include "preview/PreviewPlayer.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

namespace {

// Each button gets an object name to be found by, and its caption as its accessible name.
QPushButton* Button(const QString& caption, const char* name, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(caption);
    return button;
}

} // namespace

// Qt::Window makes this a window of its own even when it is given a parent.
TPreviewWindow::TPreviewWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("PreviewWindow"));
    setWindowTitle(QStringLiteral("Preview"));
    resize(720, 360);

    FView = new TWaveformView(this);
    FView->setObjectName(QStringLiteral("WaveformView"));
    FView->setAccessibleName(QStringLiteral("Waveforms"));
    FQualityLab = new QLabel(this);
    FQualityLab->setObjectName(QStringLiteral("QualityLab"));
    FQualityLab->setAccessibleName(QStringLiteral("Quality"));
    FQualityLab->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FPlaySourceBut = Button(QStringLiteral("Play source"), "PlaySourceBut", this);
    FPlayDeviceBut = Button(QStringLiteral("Play device sound"), "PlayDeviceBut", this);
    FStopBut = Button(QStringLiteral("Stop"), "StopBut", this);
    // Why nothing plays, in plain sight rather than only in the buttons' tooltips.
    FAudioLab = new QLabel(this);
    FAudioLab->setObjectName(QStringLiteral("AudioLab"));
    FAudioLab->setAccessibleName(QStringLiteral("Audio output"));
    FPlayer = new TPreviewPlayer(this);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(FPlaySourceBut);
    buttons->addWidget(FPlayDeviceBut);
    buttons->addWidget(FStopBut);
    buttons->addWidget(FAudioLab, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FView, 1);
    layout->addWidget(FQualityLab);
    layout->addLayout(buttons);

    connect(FPlaySourceBut, &QPushButton::clicked, this, [this] { PlayFrom(TTrack::Source, 0); });
    connect(FPlayDeviceBut, &QPushButton::clicked, this, [this] { PlayFrom(TTrack::Device, 0); });
    connect(FStopBut, &QPushButton::clicked, FPlayer, &TPreviewPlayer::Stop);
    // A click plays the track heard last (the device's sound at first) from there.
    connect(FView, &TWaveformView::Clicked, this,
            [this](std::size_t sample) { PlayFrom(FTrack, sample); });
    connect(FPlayer, &TPreviewPlayer::PositionChanged, FView, &TWaveformView::SetCursor);
    connect(FPlayer, &TPreviewPlayer::Finished, this, [this] {
        FView->SetCursor({});
        UpdateButtons();
    });
    connect(FPlayer, &TPreviewPlayer::Failed, this, [this](const QString& reason) {
        FUnavailable = reason;
        UpdateButtons();
    });

    FUnavailable = TPreviewPlayer::UnavailableReason();
    UpdateButtons();
}

TPreviewWindow::~TPreviewWindow() = default;

bool TPreviewWindow::ShowSource(const QString& path) {
    FPlayer->Stop();
    // An output that failed before may be back, or one that worked may be gone.
    FUnavailable = TPreviewPlayer::UnavailableReason();
    FPath = path;
    setWindowTitle(QStringLiteral("Preview: %1").arg(QFileInfo(path).fileName()));
    std::vector<int16_t> samples;
    const TResult read = TPreviewSound::ReadSource(QFile::encodeName(path).toStdString(), samples);
    // The view lets go of the old sound before FSound is overwritten, then gets the new one at the
    // same address.
    FView->SetSound(nullptr);
    FSound = TPreviewSound(std::move(samples), FEncoder);
    FView->SetSound(&FSound);
    // A readable file shows its measured quality; an unreadable one shows the path and the read's
    // reason instead.
    FQualityLab->setText(read ? QString::fromStdString(QualityLine(MeasurePreview(FSound)))
                              : QStringLiteral("Error: %1: cannot read it (%2)")
                                    .arg(path, QString::fromLocal8Bit(read.Reason)));
    UpdateButtons();
    // Callers learn whether the source could be read, beyond what the label shows.
    return read.Ok();
}

void TPreviewWindow::PlayFrom(TTrack track, std::size_t sample) {
    // Kept even when nothing plays, so a later click on the view uses the track pressed last.
    FTrack = track;
    // Looked for again at every press: a sound server may have started since the last look.
    FUnavailable = TPreviewPlayer::UnavailableReason();
    const std::vector<int16_t>& samples =
        track == TTrack::Source ? FSound.Source() : FSound.Device();
    // An empty track, or a start at or past its end, plays nothing: with 8000 samples, sample 8000
    // is out of range.
    if (FUnavailable.isEmpty() && sample < samples.size()) {
        FPlayer->Play(samples, sample);
        FView->SetCursor(FPlayer->Position());
    }
    UpdateButtons();
}

void TPreviewWindow::UpdateButtons() {
    // Pressable without an output too: a press looks for one again.
    for (QPushButton* button : {FPlaySourceBut, FPlayDeviceBut}) {
        // Both play buttons follow the source alone, since the device track is built from the
        // source.
        button->setEnabled(!FSound.Source().empty());
        button->setToolTip(FUnavailable);
    }
    // Stop is only offered while the player is sounding.
    FStopBut->setEnabled(FPlayer->Playing());
    FAudioLab->setText(FUnavailable);
}

void TPreviewWindow::closeEvent(QCloseEvent* event) {
    // Stopped here so the sound ends when the window closes.
    FPlayer->Stop();
    QWidget::closeEvent(event);
}
