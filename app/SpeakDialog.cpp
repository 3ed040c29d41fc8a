/*
 * Builds a form that collects text, a voice and a speed, and hands them back through Text, Voice
 * and Speed once the dialog is accepted. Voices are listed from the speech synthesizer when the
 * dialog is built. Each entry shows the voice's name and language and carries the language as its
 * data, which is what Voice returns. The Save button stays off while the text is blank or no voice
 * was found, and a failed listing shows its error below the buttons.
 */
#include "app/SpeakDialog.h"

#include "import/SpeechNames.h"
#include "import/SpeechSynth.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

TSpeakDialog::TSpeakDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SpeakDialog"));
    setWindowTitle(QStringLiteral("Speak text"));
    TextEdit = new QPlainTextEdit(this);
    TextEdit->setObjectName(QStringLiteral("SpeakTextEdit"));
    TextEdit->setAccessibleName(QStringLiteral("Text"));
    VoiceBox = new QComboBox(this);
    VoiceBox->setObjectName(QStringLiteral("SpeakVoiceBox"));
    VoiceBox->setAccessibleName(QStringLiteral("Voice"));
    std::vector<TVoice> voices;
    std::string error;
    // When listing fails, the box stays empty and `error` keeps the reason for the label added at
    // the end.
    if (TSpeechSynth::Voices(voices, error)) {
        for (const TVoice& voice : voices)
            VoiceBox->addItem(QString::fromStdString(voice.Name + " (" + voice.Language + ")"),
                              QString::fromStdString(voice.Language));
    }
    // The user's language when there is a voice for it, else English, as orvane-cli chooses.
    const int chosen = VoiceBox->findData(
        QString::fromStdString(DefaultVoiceFor(QLocale::system().name().toStdString(), voices)));
    // findData gives -1 when no entry carries the chosen language, so the first entry is used
    // instead.
    VoiceBox->setCurrentIndex(std::max(chosen, 0));
    SpeedBox = new QSpinBox(this);
    SpeedBox->setObjectName(QStringLiteral("SpeakSpeedBox"));
    SpeedBox->setAccessibleName(QStringLiteral("Speed"));
    SpeedBox->setRange(TSpeechSynth::MinSpeed, TSpeechSynth::MaxSpeed);
    SpeedBox->setValue(TSpeechSynth::DefaultSpeed);
    SpeedBox->setSuffix(QStringLiteral(" words a minute"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Save as..."));
    // Nothing to speak without a text or a voice.
    auto updateOk = [this, buttons] {
        buttons->button(QDialogButtonBox::Ok)
            ->setEnabled(!TextEdit->toPlainText().trimmed().isEmpty() && VoiceBox->count() > 0);
    };
    connect(TextEdit, &QPlainTextEdit::textChanged, this, updateOk);
    // Run once so the button starts in the right state; only text changes call it again, since the
    // voice count is fixed once the box is filled above.
    updateOk();
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QFormLayout(this);
    layout->addRow(QStringLiteral("Text"), TextEdit);
    layout->addRow(QStringLiteral("Voice"), VoiceBox);
    layout->addRow(QStringLiteral("Speed"), SpeedBox);
    layout->addRow(buttons);
    if (VoiceBox->count() == 0)
        layout->addRow(new QLabel(QString::fromStdString(error), this));
}

QString TSpeakDialog::Text() const {
    return TextEdit->toPlainText();
}

QString TSpeakDialog::Voice() const {
    return VoiceBox->currentData().toString();
}

int TSpeakDialog::Speed() const {
    return SpeedBox->value();
}
